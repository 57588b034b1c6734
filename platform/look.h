#pragma once
// The look the program's windows share: the forms' fonts, the system colours on Qt, and list
// items of a fixed height.
#include <QColor>
#include <QFont>
#include <QStyledItemDelegate>

#include "core/color.h"

class QWidget;

namespace vandrel::platform {

// The Qt colour of a colour value; system colours (negative values) are resolved first.
QColor qColorOf(TColor c);

// A form's face: `family` at `pixelSize` pixels; where the family is missing, the nearest
// sans-serif face.
QFont formFont(const QString& family, int pixelSize = 11);

// Paints the background of `widget` in `c`.
void fillBackground(QWidget* widget, TColor c);

// List and drop-down items `height` pixels high, drawn the platform's default way.
class FixedHeightItems final : public QStyledItemDelegate {
 public:
  FixedHeightItems(int height, QObject* parent) : QStyledItemDelegate(parent), m_height(height) {}
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  int m_height;
};

}  // namespace vandrel::platform
