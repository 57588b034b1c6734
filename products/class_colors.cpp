#include "products/class_colors.h"

#include <algorithm>
#include <cmath>

#include "products/pixel_rows.h"

namespace vandrel {

namespace {

// A colour from hue (0..6, one sector a unit), saturation and value (0..1).
TColor hsvColor(double hue, double s, double v) {
  const int sector = static_cast<int>(hue) % 6;
  const double f = hue - std::floor(hue);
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

// The first colours of the sequence step through hues and six shades; past them the hue,
// saturation and value step together through the 3-D sequence of the plastic number, whose
// points spread evenly however many are taken, so that colours stay apart where six shades
// of one hue circle would have run out of distinct 8-bit colours.
constexpr std::size_t kShadedColors = 2048;

}  // namespace

TColor distinctColor(std::size_t i) {
  if (i >= kShadedColors) {
    // 1/g, 1/g^2, 1/g^3 for g the plastic number, the root of x^3 = x + 1.
    constexpr double kA1 = 0.819172513396164, kA2 = 0.671043606703789, kA3 = 0.549700477901970;
    const double n = static_cast<double>(i - kShadedColors);
    const auto part = [n](double a) {
      const double x = 0.5 + n * a;
      return x - std::floor(x);
    };
    return hsvColor(part(kA1) * 6, 0.35 + 0.65 * part(kA3), 0.45 + 0.55 * part(kA2));
  }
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
  return hsvColor(hue, shade.saturation, shade.value);
}

std::vector<TColor> distinctPalette(const ClassTable& table) {
  std::vector<TColor> palette(static_cast<std::size_t>(table.count()) + 1, clBlack);
  const std::vector<std::int32_t> order = table.bySize();
  // The first kMaxDistinctColors ranks each take a colour no rank before took: the sequence's
  // colour when it is free, else the nearest free one in steps of one level per channel (the
  // 8-bit rounding of two nearby points of the sequence, now and then). Black stays class 0's.
  std::vector<std::uint64_t> taken((std::size_t{1} << 24) / 64);
  const auto isTaken = [&taken](std::uint32_t c) { return taken[c >> 6] >> (c & 63) & 1; };
  const auto take = [&taken](std::uint32_t c) { taken[c >> 6] |= std::uint64_t{1} << (c & 63); };
  take(clBlack);
  const std::size_t distinct = std::min(order.size(), kMaxDistinctColors);
  for (std::size_t rank = 0; rank < distinct; ++rank) {
    auto color = static_cast<std::uint32_t>(distinctColor(rank));
    for (int step = 1; isTaken(color); ++step) {
      bool found = false;
      for (int d = 1; d < 27 && !found; ++d) {
        const int offset[3] = {d % 3 - 1, d / 3 % 3 - 1, d / 9 - 1};
        if (offset[0] == 0 && offset[1] == 0 && offset[2] == 0) continue;
        std::uint32_t candidate = 0;
        for (int channel = 0; channel < 3; ++channel) {
          const int level =
              std::clamp(int(color >> (8 * channel) & 0xFF) + step * offset[channel], 0, 255);
          candidate |= static_cast<std::uint32_t>(level) << (8 * channel);
        }
        if (!isTaken(candidate)) {
          color = candidate;
          found = true;
        }
      }
    }
    take(color);
    palette[static_cast<std::size_t>(order[rank])] = static_cast<TColor>(color);
  }
  for (std::size_t rank = distinct; rank < order.size(); ++rank)
    palette[static_cast<std::size_t>(order[rank])] = distinctColor(rank);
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
