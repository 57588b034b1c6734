#pragma once
// The look of the program's forms: the button-face background and the main window's font,
// for the dialogs and boxes that would otherwise take the desktop style's own.
#include <QFont>

class QWidget;

namespace vandrel::platform {

// Arial at 11 pixels (8 points at 96 pixels per inch), sans-serif where Arial is missing.
QFont formFont();
// Gives `w` (and its children) the button-face background and the window-text colour.
void useFormColours(QWidget* w);
// Both: the colours and formFont().
void useFormLook(QWidget* w);

}  // namespace vandrel::platform
