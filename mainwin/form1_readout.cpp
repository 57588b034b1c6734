// The read-out line beside the progress bar: what lies under the mouse on a result image.
#include <QLabel>
#include <QStringList>

#include "core/layers.h"
#include "mainwin/form1.h"
#include "mainwin/form1_parts.h"
#include "viewer/image_view.h"

namespace vandrel {

void TForm1::showReadout(int x, int y) {
  // Every band's level at the pixel; a band of another size (a later load) says nothing.
  QStringList levels;
  for (const TPrepBMP8& layer : LoadedLayers) {
    if (x >= layer.Width || y >= layer.Height) continue;
    const std::size_t k = static_cast<std::size_t>(y) * static_cast<std::size_t>(layer.Width) + x;
    if (k >= layer.Pixels.size()) continue;
    levels << QStringLiteral("%1 %2").arg(detail::fromLocal(layer.FileName)).arg(layer.Pixels[k]);
  }
  QString text = QStringLiteral("column %1, row %2").arg(x).arg(y);
  if (!levels.isEmpty()) text += QStringLiteral(": ") + levels.join(QStringLiteral(", "));
  // The class map's colour is its class number (below 2^24, as every scene here).
  if (const Raster* classes = Image1->picture().picture();
      classes && x < classes->width() && y < classes->height())
    text += QStringLiteral("; class %1").arg(classes->pixel(x, y));
  Readout->setText(text);
}

void TForm1::clearReadout() { Readout->clear(); }

}  // namespace vandrel
