#pragma once
// What the main window's source files share; nothing outside the window uses it.
#include <QByteArray>
#include <QString>
#include <optional>
#include <string>
#include <vector>

class QListWidget;

namespace vandrel::detail {

// Paths and texts in the system's multi-byte encoding, as the core takes them.
QString fromLocal(const std::string& s);
std::string toLocal(const QString& s);

// Band list entries keep the path's bytes beside the text they show: a path need not be valid
// UTF-8 (Linux paths are bytes), and its text could not give them back.
void addBandEntry(QListWidget& list, const std::string& path);
// The paths of the band list, as bytes.
std::vector<std::string> bandPaths(const QListWidget& list);

// A text value of the program's key in the settings store (up to its first zero byte), or
// std::nullopt when it is missing, of another type or cannot be read.
std::optional<QByteArray> storedText(const QString& value);
// Writes a text value there when the store lets it be written; silently not otherwise.
void storeText(const QString& value, const QByteArray& text);

}  // namespace vandrel::detail
