#pragma once
// Writing a per-pixel source into a raster row by row (private to the products).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "core/raster.h"

namespace vandrel::detail {

// Row y of `target` (W pixels wide) takes source entries y x W ... y x W + W - 1, produced by
// fill(first, count, out) as stored colour values (non-negative, 24 bits). Rows past the
// `available` entries of the source are left as they are, a row that runs past it is cut.
// True-colour rasters are written in place; a one-bit raster takes each value through its
// own colour mapping. `check`, when given, is called before every kCheckRows rows and may
// throw to stop the writing.
inline constexpr int kCheckRows = 256;
template <class Fill>
void writeRows(Raster& target, std::size_t available, Fill fill,
               const std::function<void()>& check = {}) {
  const std::size_t w = static_cast<std::size_t>(target.width());
  if (w == 0) return;
  std::vector<std::uint32_t> scratch;
  if (target.format() != PixelFormat::TrueColor) scratch.resize(w);
  for (int y = 0; y < target.height(); ++y) {
    const std::size_t first = static_cast<std::size_t>(y) * w;
    if (first >= available) break;
    if (check && y % kCheckRows == 0) check();
    const std::size_t count = std::min(w, available - first);
    if (target.format() == PixelFormat::TrueColor) {
      fill(first, count, target.row(y));
    } else {
      fill(first, count, scratch.data());
      for (std::size_t x = 0; x < count; ++x)
        target.setPixel(static_cast<int>(x), y, static_cast<TColor>(scratch[x]));
    }
  }
}

}  // namespace vandrel::detail
