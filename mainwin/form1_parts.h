#pragma once
// What the main window's source files share; nothing outside the window uses it.
#include <QString>
#include <string>

class QScrollArea;

namespace vandrel::detail {

// Resizes the scrolled content of `box` to hold every visible image on it.
void fitContent(QScrollArea* box);

// Paths and texts in the system's multi-byte encoding, as the core takes them.
QString fromLocal(const std::string& s);
std::string toLocal(const QString& s);

}  // namespace vandrel::detail
