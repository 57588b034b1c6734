#pragma once
// Results as GeoTIFF files that GIS programs open in place: the composite as RGB Byte and the
// class map as class numbers with 0 as NoData, each on the grid of the bands it was made of.
// DEFLATE-compressed and tiled, as Cloud Optimised GeoTIFFs. Every file is made in memory
// first and then saved like every result: written beside its name and renamed over it, so
// that no half-written file is ever left.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/band_source.h"
#include "core/color.h"
#include "core/file_io.h"
#include "core/raster.h"

namespace vandrel::gdal {

// Whether results on `grid` can be georeferenced: it has a coordinate system and transform.
bool georeferenced(const BandGrid& grid);

// A GeoTIFF made in memory, with the file beside it that holds its attribute table when it
// has one. Making one (the long part) may run on a thread of its own, its saving where the
// run's results are saved in their order.
struct GeoTiff {
  // Saves the image at `path` and its table at `path`.aux.xml as one set (OutputFolder::
  // saveTogether): both are replaced, or neither.
  void save(const std::string& path) const;
  // The files of save() for the image named `name`, for a set of the caller's: the image,
  // then its table file; for a class map without a table, the removal of a table file left
  // by an earlier one, which GDAL would otherwise read as this map's. The bytes are this
  // GeoTiff's.
  std::vector<FileReplacement> files(const std::string& name) const;

  std::shared_ptr<const std::uint8_t> image;
  std::size_t size = 0;
  std::string table;  // the attribute table file's text; empty when there is none
  bool classMap = false;
};

// Writes `composite` (a true-colour raster of the grid's size) as three Byte bands, red,
// green and blue. Throws EFCreateError with `path` when the file cannot be made.
void writeCompositeGeoTiff(const std::string& path, const Raster& composite, const BandGrid& grid);
// The GeoTIFF writeCompositeGeoTiff saves, made in memory; `path` names it in errors.
GeoTiff compositeGeoTiff(const std::string& path, const Raster& composite, const BandGrid& grid);

// One column of a class table, one value per class 1 ... count.
struct AttributeColumn {
  enum class Usage { Value, PixelCount, Generic };
  std::string name;
  Usage usage = Usage::Generic;
  bool integer = false;
  std::vector<double> values;
};

// At most this many classes get a colour table (and the file 16-bit samples).
inline constexpr std::int32_t kMaxPaletteClasses = 65535;
// At most this many classes get the attribute table. A GeoTIFF keeps it in an XML file
// beside the image, which every GDAL-based program reads whole into memory when it opens the
// image: for 117,929 classes (23 columns) the file holds 60 MB, and opening it takes about
// 3 s and 550 MB, so a full scene's ten or twenty million patterns would take gigabytes
// and minutes. Above this the table is in classes.csv only.
inline constexpr std::int32_t kMaxAttributeRows = 131072;

// The class map of a grid: one class number per pixel (0 = no class), `count` classes.
struct ClassRaster {
  std::span<const std::int32_t> classes;
  std::int32_t count = 0;
  // Colours of classes 0 ... count, for the colour table; may be empty.
  std::span<const TColor> palette;
  // The class table, one row per class; may be empty.
  std::vector<AttributeColumn> table;
};

// The file beside a GeoTIFF that holds the attribute table of its first band, `rows` rows
// of `table`, in the form GDAL reads; made here in one pass, where GDAL's own writer builds
// the whole document as a tree first (4.7 s and about 600 MB for 117,929 classes, where the
// whole run of that scene takes 0.3 s).
std::string attributeTableXml(const std::vector<AttributeColumn>& table, std::int32_t rows);

// The names writeClassesGeoTiff writes for `count` classes with a table: the image and,
// when it carries an attribute table, the file beside it that holds that table.
std::vector<std::string> classFileNames(const std::string& name, std::int32_t count,
                                        bool withTable);

// Writes the class map as UInt32 (UInt16 with the palette as colour table for up to
// kMaxPaletteClasses classes), NoData 0, and its table as the raster attribute table, in
// `path` and `path`.aux.xml (up to kMaxAttributeRows classes). Throws EFCreateError.
void writeClassesGeoTiff(const std::string& path, const ClassRaster& classes, const BandGrid& grid);
// The GeoTIFF (and table) writeClassesGeoTiff saves, made in memory; `path` names it in errors.
GeoTiff classesGeoTiff(const std::string& path, const ClassRaster& classes, const BandGrid& grid);

}  // namespace vandrel::gdal
