/*
 * Builds the forms' shared look: an Arial face at 11 pixels with a sans-serif fallback hint, and a
 * palette holding the resolved button-face and window-text colours.
 */
#include "platform/form_look.h"

#include <QPalette>
#include <QWidget>

#include "core/color.h"

namespace vandrel::platform {
namespace {

QColor qColorOf(TColor c) {
  const TColor v = resolveColor(c);
  return QColor(redOf(v), greenOf(v), blueOf(v));
}

}  // namespace

QFont formFont() {
  QFont f(QStringLiteral("Arial"));
  f.setStyleHint(QFont::SansSerif);
  f.setPixelSize(11);
  return f;
}

void useFormColours(QWidget* w) {
  QPalette pal = w->palette();
  pal.setColor(QPalette::Window, qColorOf(clBtnFace));
  pal.setColor(QPalette::WindowText, qColorOf(clWindowText));
  w->setPalette(pal);
  // Without auto-fill a plain widget does not paint its palette's Window colour, so the button
  // face would not show.
  w->setAutoFillBackground(true);
}

void useFormLook(QWidget* w) {
  useFormColours(w);
  w->setFont(formFont());
}

}  // namespace vandrel::platform
