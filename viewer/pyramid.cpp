/*
 * Builds the reduced copies of a raster by halving the previous level again and again until one
 * pixel remains, each new level reading only from the one before it. levelFor then maps a drawing
 * scale to one of these levels.
 */
#include "viewer/pyramid.h"

#include <algorithm>
#include <cmath>

namespace vandrel::viewer {

namespace {

// Per-channel mean of four 0x00BBGGRR values, rounded half up: red and blue are summed side by
// side in one word (10 bits each suffice for four bytes plus the rounding 2), green in another.
inline std::uint32_t mean4(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
  const std::uint32_t rb =
      (a & 0xFF00FFu) + (b & 0xFF00FFu) + (c & 0xFF00FFu) + (d & 0xFF00FFu) + 0x020002u;
  const std::uint32_t g = (a & 0xFF00u) + (b & 0xFF00u) + (c & 0xFF00u) + (d & 0xFF00u) + 0x200u;
  // Dividing by four is a shift by 2, and the masks drop the bits pushed out of each channel; for
  // example, red values 1, 2, 2 and 2 give (7 + 2) >> 2 = 2.
  return ((rb >> 2) & 0xFF00FFu) | ((g >> 2) & 0xFF00u);
}

PyramidLevel halve(const std::uint32_t* pixels, int width, int height,
                   const std::function<void()>& eachRow) {
  PyramidLevel out;
  out.width = (width + 1) / 2;
  out.height = (height + 1) / 2;
  out.pixels.resize(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height));
  const auto rowOf = [&](int y) { return pixels + static_cast<std::size_t>(y) * width; };
  for (int y = 0; y < out.height; ++y) {
    if (eachRow) eachRow();
    const std::uint32_t* top = rowOf(2 * y);
    // On an odd height the last output row reads the last input row twice.
    const std::uint32_t* bottom = rowOf(std::min(2 * y + 1, height - 1));
    std::uint32_t* dst = out.pixels.data() + static_cast<std::size_t>(y) * out.width;
    const int pairs = width / 2;
    for (int x = 0; x < pairs; ++x)
      dst[x] = mean4(top[2 * x], top[2 * x + 1], bottom[2 * x], bottom[2 * x + 1]);
    if (width % 2) {
      const int last = width - 1;
      dst[pairs] = mean4(top[last], top[last], bottom[last], bottom[last]);
    }
  }
  return out;
}

}  // namespace

Pyramid::Pyramid(const Raster& base, const std::function<void()>& eachRow) {
  if (base.empty()) return;
  const std::uint32_t* pixels = base.data();
  int width = base.width(), height = base.height();
  // A 5 x 3 raster gives 3 x 2, then 2 x 1, then 1 x 1: three levels.
  while (width > 1 || height > 1) {
    m_levels.push_back(halve(pixels, width, height, eachRow));
    const PyramidLevel& last = m_levels.back();
    pixels = last.pixels.data();
    width = last.width;
    height = last.height;
  }
}

int Pyramid::levelFor(double scale) const {
  // Zero, negative or NaN scales, and any scale of 1 or more, draw from the raster itself.
  if (!(scale > 0) || scale >= 1) return 0;
  // For a scale of 0.3, log2(3.33) = 1.74, which gives level 1; the small allowance keeps an exact
  // 0.25 at level 2.
  const int l = static_cast<int>(std::floor(std::log2(1 / scale) + 1e-9));
  return std::clamp(l, 0, reducedLevels());
}

}  // namespace vandrel::viewer
