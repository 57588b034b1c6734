#pragma once
// The class table: for every class of a classification its pixel count, share of the valid
// pixels, area, the range of levels it holds per band and the mean of its raw values per band.
// Accumulated in one pass over the class map, class by class as the pixels name them (no sort
// of the pixels), and written as classes.csv.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/band_source.h"
#include "core/layers.h"
#include "products/products.h"
#include "products/scene_load.h"

namespace vandrel {

struct ClassMerge;
class ClassNames;

// What the table shows of one band besides its levels.
struct ClassTableBand {
  // Raw samples when they differ from the levels (deeper data); null when a level is the
  // band's value. Not owned; read only while the table is made.
  const BandRaw* raw = nullptr;
  // value x mult + add is the band's reflectance, when the product's metadata gives both.
  std::optional<double> reflectanceMult, reflectanceAdd;
  BandMeta::Reflectance reflectanceKind = BandMeta::Reflectance::None;
  // The band's name in the table's columns; empty: the stem of the layer's file name.
  std::string name;
};

class ClassTable {
 public:
  // The table of `classes` over `layers` (the levels, unbinned, of the bands classified).
  // `binned`: the classes were made of binned levels, so a class may span several levels
  // of a band (else each class is one level per band and no level sums are kept). `bands`
  // is empty or one entry per layer; `pixelArea` is the area of one pixel in square metres
  // when the grid is georeferenced. `check` (when given) is called every million pixels or
  // so, from the threads that add them up, and may throw to stop the work: the exception
  // passes through. Throws EProductRefused when the class map and the layers differ in size,
  // std::bad_alloc.
  ClassTable(const Classification& classes, const LS_layers8& layers, bool binned,
             const std::vector<ClassTableBand>& bands = {},
             std::optional<double> pixelArea = std::nullopt,
             const std::function<void()>& check = {});

  std::int32_t count() const { return m_count; }
  int bands() const { return static_cast<int>(m_names.size()); }
  // The band's name in column names: the product's name of the band (B4, SR_B4) or the stem
  // of its file name (with _b<N> for one of several bands of a file), made unique in the
  // table by a _<layer> suffix where two bands would share one.
  const std::string& bandName(int band) const { return m_names[band]; }
  // Pixels of class 1 ... count(), summed.
  std::uint64_t validPixels() const { return m_valid; }
  // Pixels of class 0: fill.
  std::uint64_t fillPixels() const { return m_fill; }
  const std::optional<double>& pixelArea() const { return m_pixelArea; }

  // Of class c, 1 ... count():
  std::uint32_t pixels(std::int32_t c) const { return m_rows[row(c) + pixelWord()]; }
  double percent(std::int32_t c) const;
  // Square metres; std::nullopt without georeferencing.
  std::optional<double> area(std::int32_t c) const;
  std::uint8_t levelMin(std::int32_t c, int band) const;
  std::uint8_t levelMax(std::int32_t c, int band) const;
  // The mean raw value (the mean level where the level is the value).
  double mean(std::int32_t c, int band) const;
  bool hasReflectance(int band) const { return m_bands[band].reflectanceMult.has_value(); }
  // The name of the band's reflectance column, which says the kind:
  // <name>_toa_reflectance (top of atmosphere, Level-1) or <name>_sr_reflectance (surface,
  // Level-2).
  std::string reflectanceColumn(int band) const;
  BandMeta::Reflectance reflectanceKind(int band) const { return m_bands[band].reflectanceKind; }
  // The mean reflectance; only where hasReflectance(band).
  double reflectance(std::int32_t c, int band) const;

  // Classes 1 ... count() from the most pixels to the fewest, ties in class order.
  std::vector<std::int32_t> bySize() const;

  // The table of the classes after `merge` (planned for count() classes, else
  // std::invalid_argument), exactly as if it had been made of the merged class map: pixels,
  // shares and areas added up, level ranges joined, means (and reflectances) of the merged
  // sums. Defined with the merge (products/class_edits.cpp).
  ClassTable merged(const ClassMerge& merge) const;

 private:
  ClassTable() = default;
  // Each class has a row of m_stride 32-bit words, one cache line or less:
  // - 1 word: its pixel count (exact classes without raw samples);
  // - 8 words: the sums of its values in each band since the last spill, the last band first
  //   (in the order of a pattern key's bytes), then its pixel count (exact classes with raw
  //   samples);
  // - 16 words: the same, then the lowest and the highest level of every band, a byte each in
  //   two 64-bit words (binned classes).
  // Sums are kept in 32 bits and moved to m_spills every 65,536 pixels of a class, before
  // they can overflow. Exact classes keep the levels of their first pixel in m_levels.
  std::size_t row(std::int32_t c) const { return static_cast<std::size_t>(c) * m_stride; }
  int pixelWord() const { return m_stride == 1 ? 0 : kMaxBands; }
  std::uint8_t levelByte(std::uint64_t levels, int band) const {
    return static_cast<std::uint8_t>(levels >> (8 * (bands() - 1 - band)));
  }
  // Adds the rows, levels and spills of another worker's half of the pixels to this table's.
  void addHalf(const std::vector<std::uint32_t>& rows, const std::vector<std::uint64_t>& levels,
               std::vector<std::pair<std::int32_t, std::array<std::uint64_t, kMaxBands>>>& spills);
  // The sum of the values of class c in `band` (raw samples, or levels of binned classes).
  std::int64_t sum(std::int32_t c, int band) const;

  // A class made by a merge: its sums and level ranges in full, since its row (in the
  // table's layout, which may keep neither) cannot hold them. Every other class keeps its
  // row as it was, so that a merge costs a copy of the rows, not a table of another layout.
  struct MergedClass {
    std::int32_t cls = 0;
    std::array<std::int64_t, kMaxBands> sums{};  // per band, of the values the mean is of
    std::array<std::uint8_t, kMaxBands> lo{}, hi{};
  };
  // Class c's entry in m_merged, or nullptr.
  const MergedClass* mergedClass(std::int32_t c) const;

  std::int32_t m_count = 0;
  std::vector<std::string> m_names;
  std::vector<ClassTableBand> m_bands;
  std::uint64_t m_valid = 0;
  std::uint64_t m_fill = 0;
  std::optional<double> m_pixelArea;
  int m_stride = 1;
  // Per band, whether its mean is a sum divided by the pixels (else the level), and what is
  // added to each of its values to keep it non-negative (Int16 samples).
  bool m_summed[kMaxBands] = {};
  std::int64_t m_bias[kMaxBands] = {};
  std::vector<std::uint32_t> m_rows;    // index: class number x m_stride; row 0 unused
  std::vector<std::uint64_t> m_levels;  // exact classes: the levels, band 0 the highest byte
  // The sums spilled from the rows, by class number: a sum per word of the row.
  std::vector<std::pair<std::int32_t, std::array<std::uint64_t, kMaxBands>>> m_spills;
  std::vector<MergedClass> m_merged;  // by class number
};

// The bands of a loaded scene as the class table takes them: the raw samples where they are
// not the levels, the reflectance scale where the metadata gives it. `details` is empty (a
// list of bitmaps) or one entry per layer; the result has `layers` entries and points into
// `details`.
std::vector<ClassTableBand> tableBands(std::span<const SceneLayer> details, int layers);

// The area of one pixel of a georeferenced grid, in the units of its system squared;
// std::nullopt without a geotransform.
std::optional<double> pixelArea(const BandGrid& grid);

// classes.csv: RFC 4180 (CR LF line ends, fields quoted where they hold a comma or quote), a
// header row, then one row per class 1 ... count in class order:
//   class,pixels,percent,area_m2,area_ha, then per band <name>_min,<name>_max,<name>_mean
//   and, where the metadata gives it, reflectanceColumn(band); last the class's name, its
//   label in `names` (defaultClassName where it names none, or is of another count).
// Areas are empty without georeferencing. Numbers use '.' whatever the locale. Names are
// written as documentText makes them: UTF-8 without control characters.
std::string classesCsv(const ClassTable& table, const ClassNames& names);
std::string classesCsv(const ClassTable& table);

// The label of class value `value` in the attribute table: "fill" for 0, else "class N".
std::string defaultClassName(std::int32_t value);

inline constexpr char kClassTableFileName[] = "classes.csv";

}  // namespace vandrel
