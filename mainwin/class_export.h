#pragma once
// The GeoTIFF side of "Export classes...": the window knows nothing of the library that writes
// GeoTIFFs, the desktop program hands it these functions (as it hands over the scene opener).
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/band_source.h"
#include "core/color.h"
#include "core/file_io.h"
#include "core/raster.h"
#include "products/class_table.h"
#include "products/products.h"

namespace vandrel {

// Files made in memory: their names and contents (or removals), and what keeps the contents.
struct MadeFiles {
  std::shared_ptr<const void> owner;
  std::vector<FileReplacement> files;
};

struct GeoTiffWriter {
  // Whether results on `grid` can be georeferenced.
  std::function<bool(const BandGrid& grid)> georeferenced;
  // The composite as an RGB GeoTIFF named `name`, made in memory, with `valid` (255 valid,
  // 0 fill, one byte per pixel) as its mask; `path` names it in errors. Throws when the file
  // cannot be made.
  std::function<MadeFiles(const std::string& name, const std::string& path, const Raster& composite,
                          const BandGrid& grid, std::span<const std::uint8_t> valid)>
      composite;
  // The class numbers as a GeoTIFF named `name` with `palette` (one colour per class
  // 0 ... count) and the table beside it, each class value labelled by `names`, made in
  // memory: the files to save in `name`'s folder together with the class table. `path` names
  // the image in errors. Throws when the files cannot be made.
  std::function<MadeFiles(const std::string& name, const std::string& path,
                          const Classification& classes, const ClassTable& table,
                          std::span<const TColor> palette,
                          const std::function<std::string(std::int32_t)>& names,
                          const BandGrid& grid)>
      classes;
};

}  // namespace vandrel
