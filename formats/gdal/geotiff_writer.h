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
#include "core/map_files.h"
#include "core/raster.h"

namespace vandrel::gdal {

using vandrel::georeferenced;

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
// green and blue. `valid`, when not empty, is the mask of the grid's pixels row by row, 255
// where a pixel holds data and 0 at fill; it becomes the file's mask (one for all bands), so
// that fill is drawn transparent while a valid pixel stays drawn whatever its colour. Throws
// EFCreateError with `path` when the file cannot be made.
void writeCompositeGeoTiff(const std::string& path, const Raster& composite, const BandGrid& grid,
                           std::span<const std::uint8_t> valid = {});
// The GeoTIFF writeCompositeGeoTiff saves, made in memory; `path` names it in errors.
GeoTiff compositeGeoTiff(const std::string& path, const Raster& composite, const BandGrid& grid,
                         std::span<const std::uint8_t> valid = {});

// One column of a class table, one entry per row. Row r holds the attributes of class value
// r, row 0 those of fill (NoData): readers that take the row for the value and readers that
// look the value up in the Value column find the same row.
struct AttributeColumn {
  // Value: the class value (GDAL's min = max usage); Name: a label per class (a string
  // column); PixelCount: the class's pixels; Generic: anything else.
  enum class Usage { Value, Name, PixelCount, Generic };
  std::string name;
  Usage usage = Usage::Generic;
  bool integer = false;
  std::vector<double> values;      // every column but a Name column
  std::vector<std::string> texts;  // a Name column
};

// At most this many classes have 8-bit samples (a colour table of 256 entries in the image),
// at most kMaxPaletteClasses 16-bit samples with a colour table of one entry per class value
// in the file beside the image (a TIFF colour table of 16-bit samples always holds 65,536
// entries, which readers then list as classes); beyond, 32-bit samples without colours.
inline constexpr std::int32_t kMaxByteClasses = 255;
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
  // The class table, rows 0 ... count; may be empty.
  std::vector<AttributeColumn> table;
};

// The file beside a GeoTIFF that holds the attribute table of its first band, `rows` rows of
// `table` (rows past a column's end hold 0 or an empty text), and, when `palette` is not
// empty, its colour table (one entry per colour, entry 0 transparent), in the form GDAL reads.
// Made here in one pass, where GDAL's own writer builds the whole document as a tree first
// (4.7 s and about 600 MB for 117,929 classes, where the whole run of that scene takes
// 0.3 s). Names and texts are written as well-formed XML whatever bytes they hold.
std::string auxiliaryXml(const std::vector<AttributeColumn>& table, std::int32_t rows,
                         std::span<const TColor> palette = {});

// The names writeClassesGeoTiff writes for `raster`, the image at `name` first: the image
// and, when it has an attribute table or a colour table kept beside it, the file beside it.
std::vector<std::string> classFileNames(const std::string& name, const ClassRaster& raster);

// Writes the class map with NoData 0 in `path`: Byte with the palette as colour table up to
// kMaxByteClasses classes, UInt16 up to kMaxPaletteClasses with the palette's colour table in
// `path`.aux.xml, UInt32 beyond; and its table (up to kMaxAttributeRows classes) as the raster
// attribute table in `path`.aux.xml. Throws EFCreateError.
void writeClassesGeoTiff(const std::string& path, const ClassRaster& classes, const BandGrid& grid);
// The GeoTIFF (and table) writeClassesGeoTiff saves, made in memory; `path` names it in errors.
GeoTiff classesGeoTiff(const std::string& path, const ClassRaster& classes, const BandGrid& grid);

}  // namespace vandrel::gdal
