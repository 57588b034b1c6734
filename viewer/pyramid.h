#pragma once
// Reduced copies of a raster for drawing it below 1:1 (standard library only).
//
// Level 0 is the raster itself; level L + 1 halves level L in each direction, rounding up, and
// its pixel (x, y) holds the per-channel mean (rounded half up) of pixels (2x, 2y), (2x + 1, 2y),
// (2x, 2y + 1) and (2x + 1, 2y + 1) of level L, an odd last column or row counting its one
// pixel twice. Levels are made down to a single pixel.
#include <cstdint>
#include <functional>
#include <vector>

#include "core/raster.h"
#include "core/memory.h"

namespace vandrel::viewer {

struct PyramidLevel {
  int width = 0, height = 0;
  // width x height colour values, rows from the top; on huge pages, since a level of a full
  // scene is tens of megabytes and faulting it in 4 KiB at a time would cost more than filling it
  BigVector<std::uint32_t> pixels;
  const std::uint32_t* row(int y) const {
    return pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
  }
};

class Pyramid {
 public:
  Pyramid() = default;
  // Builds every reduced level of `base`; nothing for an empty raster. Keeps no reference to it.
  // `eachRow`, when given, is called before every row made and may throw to abandon the build.
  explicit Pyramid(const Raster& base, const std::function<void()>& eachRow = {});

  // Number of reduced levels (level 1 ... reducedLevels()).
  int reducedLevels() const { return static_cast<int>(m_levels.size()); }
  // Reduced level `l`, 1 <= l <= reducedLevels().
  const PyramidLevel& level(int l) const { return m_levels[static_cast<std::size_t>(l - 1)]; }

  // The level to draw from at `scale` (< 1): the most reduced one that still has at least one
  // pixel per device pixel, i.e. the largest L with 2^L <= 1 / scale; at most reducedLevels().
  int levelFor(double scale) const;

 private:
  std::vector<PyramidLevel> m_levels;
};

}  // namespace vandrel::viewer
