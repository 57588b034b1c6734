#pragma once
// The GeoTIFF writer the desktop program hands its main window: GDAL's, with the class table
// as the class image's attribute table. Included by the program and by the window's tests.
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
             const BandGrid& grid) {
            auto tiff = std::make_shared<const gdal::GeoTiff>(
                gdal::compositeGeoTiff(path, composite, grid));
            return MadeFiles{tiff, tiff->files(name)};
          },
          [](const std::string& name, const std::string& path, const Classification& classes,
             const ClassTable& table, std::span<const TColor> palette, const BandGrid& grid) {
            auto tiff = std::make_shared<const gdal::GeoTiff>(gdal::classTableGeoTiff(
                path, classes.ClassMap, classes.count, table, palette, grid));
            return MadeFiles{tiff, tiff->files(name)};
          }};
}

}  // namespace vandrel
