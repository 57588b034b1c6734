#pragma once
// What the main window's source files share; nothing outside the window uses it.
#include <QString>
#include <string>

namespace vandrel::detail {

// Paths and texts in the system's multi-byte encoding, as the core takes them.
QString fromLocal(const std::string& s);
std::string toLocal(const QString& s);

}  // namespace vandrel::detail
