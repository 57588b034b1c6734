#pragma once
// The GeoTIFF side of "Export classes...": the window knows nothing of the library that writes
// GeoTIFFs, the desktop program hands it these functions (as it hands over the scene opener).
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "core/band_source.h"
#include "core/color.h"
#include "core/raster.h"
#include "products/class_table.h"
#include "products/products.h"

namespace vandrel {

struct GeoTiffWriter {
  // Whether results on `grid` can be georeferenced.
  std::function<bool(const BandGrid& grid)> georeferenced;
  // Writes the composite at `path` as RGB with `valid` (255 valid, 0 fill, one byte per
  // pixel) as its mask; throws when the file cannot be made.
  std::function<void(const std::string& path, const Raster& composite, const BandGrid& grid,
                     std::span<const std::uint8_t> valid)>
      composite;
  // Writes the class numbers at `path` with `palette` (one colour per class 0 ... count) and
  // the table beside them; returns the paths it wrote. Throws when a file cannot be made.
  std::function<std::vector<std::string>(const std::string& path, const Classification& classes,
                                         const ClassTable& table, std::span<const TColor> palette,
                                         const BandGrid& grid)>
      classes;
};

}  // namespace vandrel
