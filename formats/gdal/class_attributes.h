#pragma once
// The class table as the columns of a GeoTIFF's attribute table: the class number, its name,
// pixels, share and area, then per band its level range and mean (and reflectance where
// known), one row per class value from 0 (fill) on.
// A template over the table's type, so that this folder needs nothing of the products: any
// table with the class table's accessors will do.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "formats/gdal/geotiff_writer.h"

namespace vandrel::gdal {

// A label per class value, 0 (fill) ... count.
using ClassNames = std::function<std::string(std::int32_t value)>;

// The columns of `table` for rows 0 ... count: the class value, its name from `names`, then
// the class's attributes. Row 0 is fill: its pixels and area, every other attribute 0.
template <class Table>
std::vector<AttributeColumn> attributeColumns(const Table& table, const ClassNames& names) {
  using Column = AttributeColumn;
  std::vector<Column> columns;
  const std::size_t rows = static_cast<std::size_t>(table.count()) + 1;
  const auto column = [&](std::string name, Column::Usage usage, bool integer, double fill,
                          auto value) {
    Column c{std::move(name), usage, integer, {}, {}};
    c.values.reserve(rows);
    c.values.push_back(fill);
    for (std::int32_t k = 1; k <= table.count(); ++k) c.values.push_back(value(k));
    columns.push_back(std::move(c));
  };
  column("class", Column::Usage::Value, true, 0, [](std::int32_t k) { return double(k); });
  Column label{"Name", Column::Usage::Name, false, {}, {}};
  label.texts.reserve(rows);
  for (std::int32_t k = 0; k <= table.count(); ++k) label.texts.push_back(names(k));
  columns.push_back(std::move(label));
  column("pixels", Column::Usage::PixelCount, true, double(table.fillPixels()),
         [&](std::int32_t k) { return double(table.pixels(k)); });
  column("percent", Column::Usage::Generic, false, 0,
         [&](std::int32_t k) { return table.percent(k); });
  if (const auto area = table.pixelArea()) {
    const double fillArea = *area * double(table.fillPixels());
    column("area_m2", Column::Usage::Generic, false, fillArea,
           [&](std::int32_t k) { return *table.area(k); });
    column("area_ha", Column::Usage::Generic, false, fillArea / 10000,
           [&](std::int32_t k) { return *table.area(k) / 10000; });
  }
  for (int j = 0; j < table.bands(); ++j) {
    const std::string& name = table.bandName(j);
    column(name + "_min", Column::Usage::Generic, true, 0,
           [&](std::int32_t k) { return double(table.levelMin(k, j)); });
    column(name + "_max", Column::Usage::Generic, true, 0,
           [&](std::int32_t k) { return double(table.levelMax(k, j)); });
    column(name + "_mean", Column::Usage::Generic, false, 0,
           [&](std::int32_t k) { return table.mean(k, j); });
    if (table.hasReflectance(j))
      column(table.reflectanceColumn(j), Column::Usage::Generic, false, 0,
             [&](std::int32_t k) { return table.reflectance(k, j); });
  }
  return columns;
}

// The class numbers of `classes` (count classes) with `palette` as colour table and, for a
// count the attribute table takes, `table`'s columns (with `names`) beside. `classes` and `palette` are not
// copied.
template <class Table>
ClassRaster classRaster(std::span<const std::int32_t> classes, std::int32_t count,
                        const Table& table, std::span<const TColor> palette,
                        const ClassNames& names) {
  ClassRaster raster;
  raster.classes = classes;
  raster.count = count;
  raster.palette = palette;
  // Columns for a table the writer would leave out are not worth their memory.
  if (count <= kMaxAttributeRows) raster.table = attributeColumns(table, names);
  return raster;
}

// The GeoTIFF of classRaster(classes, count, table, palette, names), made in memory as
// classesGeoTiff makes it; `path` names it in errors.
template <class Table>
GeoTiff classTableGeoTiff(const std::string& path, std::span<const std::int32_t> classes,
                          std::int32_t count, const Table& table, std::span<const TColor> palette,
                          const ClassNames& names, const BandGrid& grid) {
  return classesGeoTiff(path, classRaster(classes, count, table, palette, names), grid);
}

}  // namespace vandrel::gdal
