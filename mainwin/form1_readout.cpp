// The read-out under "Sound notification": what lies under the mouse on a result image.
#include <QLabel>
#include <QStringList>
#include <algorithm>
#include <cmath>

#include "core/layers.h"
#include "mainwin/form1.h"
#include "mainwin/form1_parts.h"
#include "viewer/image_view.h"

namespace vandrel {
namespace {

// A map coordinate with as many decimals as a tenth of a pixel needs (none for metres of a
// 30 m grid, five for degrees of an arc-second grid).
QString coordinateText(double v, double pixelSize) {
  const double size = std::abs(pixelSize);
  const int decimals =
      size > 0 ? std::clamp(static_cast<int>(std::ceil(-std::log10(size))) + 1, 0, 10) : 2;
  return QString::number(v, 'f', decimals);
}

// The map coordinates of the centre of pixel (x, y), when the grid has a geotransform.
QString mapText(const BandGrid& grid, int x, int y) {
  if (!grid.geoTransform) return {};
  const auto& t = *grid.geoTransform;
  const double col = x + 0.5, row = y + 0.5;
  const double mapX = t[0] + col * t[1] + row * t[2];
  const double mapY = t[3] + col * t[4] + row * t[5];
  const double pixel = std::max(std::abs(t[1]), std::abs(t[5]));
  return QStringLiteral(", map %1, %2")
      .arg(coordinateText(mapX, pixel), coordinateText(mapY, pixel));
}

}  // namespace

void TForm1::showReadout(int x, int y) {
  // The raw samples beside the levels, when the loaded set came from a scene.
  const std::vector<SceneLayer>& details = *m_sceneDetails;
  const bool scene =
      !details.empty() && details.size() == static_cast<std::size_t>(LoadedLayers.size());
  // Every band's level at the pixel; a band of another size (a later load) says nothing.
  QStringList levels;
  for (int i = 0; i < LoadedLayers.size(); ++i) {
    const TPrepBMP8& layer = LoadedLayers[i];
    if (x >= layer.Width || y >= layer.Height) continue;
    const std::size_t k = static_cast<std::size_t>(y) * static_cast<std::size_t>(layer.Width) + x;
    if (k >= layer.Pixels.size()) continue;
    // A Landsat product's bands go by their numbers: its file names fill the line.
    const SceneLayer* source = scene ? &details[static_cast<std::size_t>(i)] : nullptr;
    const QString name = source && source->header.meta.bandNumber > 0
                             ? QStringLiteral("B%1").arg(source->header.meta.bandNumber)
                             : detail::fromLocal(layer.FileName);
    QString band = QStringLiteral("%1 %2").arg(name).arg(layer.Pixels[k]);
    if (source) {
      const std::size_t samples = source->raw.bytes.size() + source->raw.words.size();
      if (k < samples) {
        const std::int32_t raw = source->raw.value(k);
        band += QStringLiteral(" (raw %1").arg(raw);
        const BandMeta& meta = source->header.meta;
        if (meta.reflectanceMult && meta.reflectanceAdd)
          band += QStringLiteral(", reflectance %1")
                      .arg(raw * *meta.reflectanceMult + *meta.reflectanceAdd, 0, 'f', 4);
        band += u')';
      }
    }
    levels << band;
  }
  QString text = QStringLiteral("column %1, row %2").arg(x).arg(y);
  if (scene) {
    const BandGrid& grid = details.front().header.grid;
    if (x < grid.width && y < grid.height) text += mapText(grid, x, y);
  }
  if (!levels.isEmpty()) text += QStringLiteral(": ") + levels.join(QStringLiteral(", "));
  // The class map's colour is its class number (below 2^24, as every scene here).
  if (const Raster* classes = Image1->picture().picture();
      classes && x < classes->width() && y < classes->height())
    text += QStringLiteral("; class %1").arg(classes->pixel(x, y));
  Readout->setText(text);
}

void TForm1::clearReadout() { Readout->clear(); }

}  // namespace vandrel
