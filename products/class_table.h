#pragma once
// The class table: for every class of a classification its pixel count, share of the valid
// pixels, area, the range of levels it holds per band and the mean of its raw values per band.
// Accumulated in one pass over the class map, class by class as the pixels name them (no sort
// of the pixels), and written as classes.csv.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/band_source.h"
#include "core/layers.h"
#include "products/products.h"
#include "products/scene_load.h"

namespace vandrel {

// What the table shows of one band besides its levels.
struct ClassTableBand {
  // Raw samples when they differ from the levels (deeper data); null when a level is the
  // band's value. Not owned; read only while the table is made.
  const BandRaw* raw = nullptr;
  // value x mult + add is the band's reflectance, when the product's metadata gives both.
  std::optional<double> reflectanceMult, reflectanceAdd;
};

class ClassTable {
 public:
  // The table of `classes` over `layers` (the levels, unbinned, of the bands classified).
  // `binned`: the classes were made of binned levels, so a class may span several levels
  // of a band (else each class is one level per band and no level sums are kept). `bands`
  // is empty or one entry per layer; `pixelArea` is the area of one pixel in square metres
  // when the grid is georeferenced. Throws EProductRefused when the class map and the
  // layers differ in size, std::bad_alloc.
  ClassTable(const Classification& classes, const LS_layers8& layers, bool binned,
             const std::vector<ClassTableBand>& bands = {},
             std::optional<double> pixelArea = std::nullopt);

  std::int32_t count() const { return m_count; }
  int bands() const { return static_cast<int>(m_names.size()); }
  const std::string& bandName(int band) const { return m_names[band]; }
  // Pixels of class 1 ... count(), summed.
  std::uint64_t validPixels() const { return m_valid; }
  const std::optional<double>& pixelArea() const { return m_pixelArea; }

  // Of class c, 1 ... count():
  std::uint32_t pixels(std::int32_t c) const { return m_acc[c].pixels; }
  double percent(std::int32_t c) const;
  // Square metres; std::nullopt without georeferencing.
  std::optional<double> area(std::int32_t c) const;
  std::uint8_t levelMin(std::int32_t c, int band) const { return m_acc[c].lo[band]; }
  std::uint8_t levelMax(std::int32_t c, int band) const { return m_acc[c].hi[band]; }
  // The mean raw value (the mean level where the level is the value).
  double mean(std::int32_t c, int band) const;
  bool hasReflectance(int band) const { return m_bands[band].reflectanceMult.has_value(); }
  // The mean reflectance; only where hasReflectance(band).
  double reflectance(std::int32_t c, int band) const;

  // Classes 1 ... count() from the most pixels to the fewest, ties in class order.
  std::vector<std::int32_t> bySize() const;

 private:
  struct Accumulator {
    std::uint32_t pixels = 0;
    std::uint8_t lo[kMaxBands];
    std::uint8_t hi[kMaxBands];
  };
  std::int32_t m_count = 0;
  std::vector<std::string> m_names;
  std::vector<ClassTableBand> m_bands;
  std::uint64_t m_valid = 0;
  std::optional<double> m_pixelArea;
  std::vector<Accumulator> m_acc;  // index: class number; entry 0 unused
  // Per band with raw samples, the sum of its raw values per class; empty for the others.
  std::vector<std::vector<std::int64_t>> m_sums;
  // Binned classes: the sum of the levels of class c in band j at c x bands() + j. Empty
  // when every class holds one level per band, which is then its mean.
  std::vector<std::uint64_t> m_levelSums;
};

// The bands of a loaded scene as the class table takes them: the raw samples where they are
// not the levels, the reflectance scale where the metadata gives it. `details` is empty (a
// list of bitmaps) or one entry per layer; the result has `layers` entries and points into
// `details`.
std::vector<ClassTableBand> tableBands(std::span<const SceneLayer> details, int layers);

// The area of one pixel of a georeferenced grid, in the units of its system squared;
// std::nullopt without a geotransform.
std::optional<double> pixelArea(const BandGrid& grid);

// classes.csv: RFC 4180 (CR LF line ends, fields quoted where they hold a comma, quote or line
// break), a header row, then one row per class 1 ... count in class order:
//   class,pixels,percent,area_m2,area_ha, then per band <name>_min,<name>_max,<name>_mean
//   and, where the metadata gives it, <name>_reflectance.
// Areas are empty without georeferencing. Numbers use '.' whatever the locale.
std::string classesCsv(const ClassTable& table);

inline constexpr char kClassTableFileName[] = "classes.csv";

}  // namespace vandrel
