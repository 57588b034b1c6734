#pragma once
// The image control: a widget with a position, a size and a picture that is empty or holds
// one raster, shown unscaled at the widget's top-left corner and clipped to its size. The
// picture rules are those of vandrel::ImagePicture (core/image_control.h).
#include <QWidget>

#include "core/image_control.h"

namespace vandrel::platform {

class ImageWidget : public QWidget {
  Q_OBJECT
 public:
  explicit ImageWidget(QWidget* parent = nullptr);

  // Control size: moves with the widget's own geometry (setGeometry/resize keep both in step).
  Canvas canvas();                                  // rule 1 and 2
  Raster& bitmap();                                 // rule 3
  Raster& newRaster(int width, int height);         // rule 4
  const ImagePicture& picture() const { return m_picture; }
  // Call after drawing into the raster to have it repainted.
  void changed() { update(); }

 signals:
  void doubleClicked();
  void mouseMoved(int x, int y);

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void mouseDoubleClickEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;

 private:
  ImagePicture m_picture;
};

// A raster as a QImage (a copy, ARGB32, for painting and for the file dialog's preview).
class QImage rasterToImage(const Raster& raster);

}  // namespace vandrel::platform
