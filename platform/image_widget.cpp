#include "platform/image_widget.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <bit>

namespace vandrel::platform {

static_assert(std::endian::native == std::endian::little,
              "colour values 0x00BBGGRR are read as R, G, B, X bytes");

QImage rasterView(const Raster& raster) {
  if (raster.empty()) return {};
  // 0x00BBGGRR in little-endian memory is the byte sequence R, G, B, 0: exactly RGBX8888.
  return QImage(reinterpret_cast<const uchar*>(raster.data()), raster.width(), raster.height(),
                static_cast<qsizetype>(raster.width()) * 4, QImage::Format_RGBX8888);
}

QImage rasterToImage(const Raster& raster) {
  return rasterView(raster).convertToFormat(QImage::Format_ARGB32);
}

ImageWidget::ImageWidget(QWidget* parent) : QWidget(parent), m_picture(width(), height()) {
  setMouseTracking(true);
  setAttribute(Qt::WA_OpaquePaintEvent, false);
}

ImagePicture& ImageWidget::synced() const {
  m_picture.setSize(width(), height());
  return m_picture;
}

const ImagePicture& ImageWidget::picture() const { return synced(); }

Canvas ImageWidget::canvas() {
  Canvas c = synced().canvas();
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
  painter.drawImage(area.topLeft(), rasterView(*raster), area);
}

void ImageWidget::resizeEvent(QResizeEvent* event) {
  m_picture.setSize(width(), height());
  QWidget::resizeEvent(event);
}

void ImageWidget::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) emit doubleClicked();
  QWidget::mouseDoubleClickEvent(event);
}

void ImageWidget::mouseMoveEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  emit mouseMoved(p.x(), p.y());
  QWidget::mouseMoveEvent(event);
}

}  // namespace vandrel::platform
