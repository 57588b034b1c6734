#include "products/class_colors.h"

#include <algorithm>
#include <cmath>

#include "products/pixel_rows.h"

namespace vandrel {

TColor distinctColor(std::size_t i) {
  // Hue steps by the golden angle, which keeps any run of consecutive colours spread round
  // the circle. Each round of twelve hues takes the next brightness and saturation pair,
  // from the brightest and fullest down, before the pairs start over.
  constexpr double kGoldenTurn = 0.381966011250105;
  struct Shade {
    double value, saturation;
  };
  constexpr Shade kShades[] = {{1.0, 0.85},  {0.70, 0.95}, {0.95, 0.45},
                               {0.50, 0.80}, {0.85, 0.65}, {0.60, 0.50}};
  const double hue = std::fmod(static_cast<double>(i) * kGoldenTurn, 1.0) * 6;
  const Shade shade = kShades[(i / 12) % std::size(kShades)];
  const int sector = static_cast<int>(hue) % 6;
  const double f = hue - std::floor(hue);
  const double v = shade.value, s = shade.saturation;
  const double p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
  double r = v, g = t, b = p;
  switch (sector) {
    case 1:
      r = q, g = v, b = p;
      break;
    case 2:
      r = p, g = v, b = t;
      break;
    case 3:
      r = p, g = q, b = v;
      break;
    case 4:
      r = t, g = p, b = v;
      break;
    case 5:
      r = v, g = p, b = q;
      break;
    default:
      break;
  }
  const auto byte = [](double x) { return static_cast<int>(std::lround(x * 255)); };
  return RGB(byte(r), byte(g), byte(b));
}

std::vector<TColor> distinctPalette(const ClassTable& table) {
  std::vector<TColor> palette(static_cast<std::size_t>(table.count()) + 1, clBlack);
  const std::vector<std::int32_t> order = table.bySize();
  for (std::size_t rank = 0; rank < order.size(); ++rank)
    palette[order[rank]] = distinctColor(rank);
  return palette;
}

void drawPaletteMap(std::span<const std::int32_t> classMap, std::span<const TColor> palette,
                    Canvas target) {
  detail::writeRows(target.raster(), classMap.size(),
                    [&](std::size_t first, std::size_t count, std::uint32_t* out) {
                      const std::int32_t* c = classMap.data() + first;
                      for (std::size_t i = 0; i < count; ++i) {
                        const auto k = static_cast<std::size_t>(c[i]);
                        out[i] =
                            static_cast<std::uint32_t>(k < palette.size() ? palette[k] : clBlack);
                      }
                    });
}

}  // namespace vandrel
