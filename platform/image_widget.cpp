/*
 * Shows a raster in a widget and converts rasters to QImage. ImageWidget keeps an ImagePicture
 * whose control size is reset to the widget's size by synced() before each access and on every
 * resize. The accessors that hand out drawing targets also schedule a repaint. paintEvent converts
 * only the exposed part of the raster each time. Mouse moves and left double-clicks are passed on
 * as signals.
 */
#include "platform/image_widget.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

namespace vandrel::platform {

namespace {

// Part of a raster as an opaque RGB32 image: colour value 0x00BBGGRR becomes 0xFFRRGGBB.
QImage imageOf(const Raster& raster, const QRect& area) {
  QImage image(area.size(), QImage::Format_RGB32);
  for (int y = 0; y < area.height(); ++y) {
    const std::uint32_t* in = raster.row(area.top() + y) + area.left();
    auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < area.width(); ++x) {
      const std::uint32_t c = in[x];
      // For example, 0x00112233 becomes 0xFF332211: the low byte goes to red, the middle byte
      // stays green and the third byte goes to blue.
      out[x] = 0xFF000000u | ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu);
    }
  }
  return image;
}

}  // namespace

QImage rasterToImage(const Raster& raster) {
  // An empty raster gives a null QImage.
  if (raster.empty()) return {};
  // Every pixel already has alpha 0xFF, so the ARGB32 copy looks exactly like the RGB32 image.
  return imageOf(raster, QRect(0, 0, raster.width(), raster.height()))
      .convertToFormat(QImage::Format_ARGB32);
}

ImageWidget::ImageWidget(QWidget* parent) : QWidget(parent), m_picture(width(), height()) {
  // Tracking makes mouseMoved fire on every move, not only while a button is held.
  setMouseTracking(true);
}

ImagePicture& ImageWidget::synced() const {
  m_picture.setSize(width(), height());
  return m_picture;
}

const ImagePicture& ImageWidget::picture() const { return synced(); }

Canvas ImageWidget::canvas() {
  Canvas c = synced().canvas();
  // update() only schedules a paint. Drawing done through the returned canvas before events are
  // next processed is therefore included in that paint.
  update();
  return c;
}

Raster& ImageWidget::bitmap() {
  Raster& r = synced().bitmap();
  update();
  return r;
}

Raster& ImageWidget::newRaster(int width, int height) {
  Raster& r = synced().newRaster(width, height);
  update();
  return r;
}

void ImageWidget::paintEvent(QPaintEvent* event) {
  const Raster* raster = m_picture.picture();
  if (!raster || raster->empty()) return;
  // Unscaled at the top-left corner, clipped to the control; only the exposed part is drawn.
  const QRect area = event->rect() & QRect(0, 0, raster->width(), raster->height());
  if (area.isEmpty()) return;
  QPainter painter(this);
  painter.drawImage(area.topLeft(), imageOf(*raster, area));
}

void ImageWidget::resizeEvent(QResizeEvent* event) {
  m_picture.setSize(width(), height());
  QWidget::resizeEvent(event);
}

void ImageWidget::mouseDoubleClickEvent(QMouseEvent* event) {
  // Only the left button emits. The base handler still receives every double-click.
  if (event->button() == Qt::LeftButton) emit doubleClicked();
  QWidget::mouseDoubleClickEvent(event);
}

void ImageWidget::mouseMoveEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  emit mouseMoved(p.x(), p.y());
  QWidget::mouseMoveEvent(event);
}

}  // namespace vandrel::platform
