#pragma once
// What the main window's source files share; nothing outside the window uses it.
#include <QString>
#include <string>
#include <vector>

class QListWidget;
class QScrollArea;

namespace vandrel::detail {

// Resizes the scrolled content of `box` to hold every visible image on it.
void fitContent(QScrollArea* box);

// Paths and texts in the system's multi-byte encoding, as the core takes them.
QString fromLocal(const std::string& s);
std::string toLocal(const QString& s);

// Band list entries keep the path's bytes beside the text they show: a path need not be valid
// UTF-8 (Linux paths are bytes), and its text could not give them back.
void addBandEntry(QListWidget& list, const std::string& path);
// The paths of the band list, as bytes.
std::vector<std::string> bandPaths(const QListWidget& list);

}  // namespace vandrel::detail
