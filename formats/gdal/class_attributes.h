#pragma once
// The class table as the columns of a GeoTIFF's attribute table: the class number, its pixels,
// share and area, then per band its level range and mean (and reflectance where known).
// A template over the table's type, so that this folder needs nothing of the products: any
// table with the class table's accessors will do.
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "formats/gdal/geotiff_writer.h"

namespace vandrel::gdal {

template <class Table>
std::vector<AttributeColumn> attributeColumns(const Table& table) {
  using Column = AttributeColumn;
  std::vector<Column> columns;
  const auto column = [&](std::string name, Column::Usage usage, bool integer, auto value) {
    Column c{std::move(name), usage, integer, {}};
    c.values.reserve(static_cast<std::size_t>(table.count()));
    for (std::int32_t k = 1; k <= table.count(); ++k) c.values.push_back(value(k));
    columns.push_back(std::move(c));
  };
  column("class", Column::Usage::Value, true, [](std::int32_t k) { return double(k); });
  column("pixels", Column::Usage::PixelCount, true,
         [&](std::int32_t k) { return double(table.pixels(k)); });
  column("percent", Column::Usage::Generic, false,
         [&](std::int32_t k) { return table.percent(k); });
  if (table.pixelArea()) {
    column("area_m2", Column::Usage::Generic, false,
           [&](std::int32_t k) { return *table.area(k); });
    column("area_ha", Column::Usage::Generic, false,
           [&](std::int32_t k) { return *table.area(k) / 10000; });
  }
  for (int j = 0; j < table.bands(); ++j) {
    const std::string& name = table.bandName(j);
    column(name + "_min", Column::Usage::Generic, true,
           [&](std::int32_t k) { return double(table.levelMin(k, j)); });
    column(name + "_max", Column::Usage::Generic, true,
           [&](std::int32_t k) { return double(table.levelMax(k, j)); });
    column(name + "_mean", Column::Usage::Generic, false,
           [&](std::int32_t k) { return table.mean(k, j); });
    if (table.hasReflectance(j))
      column(name + "_reflectance", Column::Usage::Generic, false,
             [&](std::int32_t k) { return table.reflectance(k, j); });
  }
  return columns;
}

// The class numbers of `classes` (count classes) with `palette` as colour table and, for a
// count the attribute table takes, `table`'s columns beside. `classes` and `palette` are not
// copied.
template <class Table>
ClassRaster classRaster(std::span<const std::int32_t> classes, std::int32_t count,
                        const Table& table, std::span<const TColor> palette) {
  ClassRaster raster;
  raster.classes = classes;
  raster.count = count;
  raster.palette = palette;
  // Columns for a table the writer would leave out are not worth their memory.
  if (count <= kMaxAttributeRows) raster.table = attributeColumns(table);
  return raster;
}

// The GeoTIFF of classRaster(classes, count, table, palette), made in memory as
// classesGeoTiff makes it; `path` names it in errors.
template <class Table>
GeoTiff classTableGeoTiff(const std::string& path, std::span<const std::int32_t> classes,
                          std::int32_t count, const Table& table, std::span<const TColor> palette,
                          const BandGrid& grid) {
  return classesGeoTiff(path, classRaster(classes, count, table, palette), grid);
}

}  // namespace vandrel::gdal
