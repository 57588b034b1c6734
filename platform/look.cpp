/*
 * Shared look helpers: Qt colours from colour values, form fonts, solid widget backgrounds, and a
 * list delegate with a fixed item height.
 */
#include "platform/look.h"

#include <QPalette>
#include <QWidget>

namespace vandrel::platform {

QColor qColorOf(TColor c) {
  const TColor v = resolveColor(c);
  return QColor(redOf(v), greenOf(v), blueOf(v));
}

QFont formFont(const QString& family, int pixelSize) {
  QFont f(family);
  f.setStyleHint(QFont::SansSerif);
  f.setPixelSize(pixelSize);
  return f;
}

void fillBackground(QWidget* widget, TColor c) {
  QPalette pal = widget->palette();
  pal.setColor(QPalette::Window, qColorOf(c));
  widget->setPalette(pal);
  // The palette colour is painted only when auto-fill is on.
  widget->setAutoFillBackground(true);
}

QSize FixedHeightItems::sizeHint(const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const {
  // The default delegate's width is kept and only the height is replaced. A default of 120x17 with
  // m_height 20 gives 120x20.
  return {QStyledItemDelegate::sizeHint(option, index).width(), m_height};
}

}  // namespace vandrel::platform
