#pragma once
// The GeoTIFF writer the desktop program hands its main window: GDAL's, with the class table
// as the class image's attribute table. Included by the program and by the window's tests.
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "formats/gdal/class_attributes.h"
#include "formats/gdal/geotiff_writer.h"
#include "mainwin/class_export.h"

namespace vandrel {

inline GeoTiffWriter gdalGeoTiffWriter() {
  return {gdal::georeferenced,
          [](const std::string& name, const std::string& path, const Raster& composite,
             const BandGrid& grid, std::span<const std::uint8_t> valid) {
            auto tiff = std::make_shared<const gdal::GeoTiff>(
                gdal::compositeGeoTiff(path, composite, grid, valid));
            return MadeFiles{tiff, tiff->files(name)};
          },
          [](const std::string& name, const std::string& path, const Classification& classes,
             const ClassTable& table, std::span<const TColor> palette,
             const std::function<std::string(std::int32_t)>& names, const BandGrid& grid) {
            auto tiff = std::make_shared<const gdal::GeoTiff>(gdal::classTableGeoTiff(
                path, classes.ClassMap, classes.count, table, palette, names, grid));
            return MadeFiles{tiff, tiff->files(name)};
          }};
}

}  // namespace vandrel
