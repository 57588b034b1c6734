#pragma once
// The image control: a widget with a position, a size and a picture that is empty or holds
// one raster, shown unscaled at the widget's top-left corner and clipped to its size. The
// picture rules are those of vandrel::ImagePicture (core/image_control.h).
#include <QImage>
#include <QWidget>

#include "core/image_control.h"

namespace vandrel::platform {

class ImageWidget : public QWidget {
  Q_OBJECT
 public:
  explicit ImageWidget(QWidget* parent = nullptr);

  // Control size: moves with the widget's own geometry (setGeometry/resize keep both in step).
  Canvas canvas();                           // rule 1 and 2
  Raster& bitmap();                          // rule 3
  Raster& newRaster(int width, int height);  // rule 4
  // The picture state; its control size is the widget's current size.
  const ImagePicture& picture() const;
  // Call after drawing into the raster to have it repainted.
  void changed() { update(); }
  // Sets the control's position and size at once.
  void place(int left, int top, int width, int height) { setGeometry(left, top, width, height); }

 signals:
  void doubleClicked();
  void mouseMoved(int x, int y);

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void mouseDoubleClickEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;

 private:
  // Kept in step with the widget's size on every access (a hidden widget gets its resize
  // events only when shown).
  mutable ImagePicture m_picture;
  ImagePicture& synced() const;
};

// A raster as a QImage (a copy, ARGB32, for painting and for the file dialog's preview).
QImage rasterToImage(const Raster& raster);

}  // namespace vandrel::platform
