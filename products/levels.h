#pragma once
// Levels: the 8-bit values the histogram, composite and classification work on, made from a
// band's raw samples. 8-bit data keep their values. Deeper data are mapped linearly:
//   level = 1 + round(254 x (v - lo) / (hi - lo)), clipped to 1..255,
// lo and hi being the P-th and (100 - P)-th percentiles of the band's valid values, or a
// range given outright. Fill (NoData, 0 in Landsat products, optionally QA-flagged pixels)
// is level 0 in every band, so it weighs nothing in the histograms and stays class 0.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/band_source.h"
#include "core/layers.h"

namespace vandrel {

struct LevelOptions {
  double stretchPercent = 1;                       // P, 0 <= P < 50
  std::optional<std::pair<double, double>> range;  // LO < HI: raw values for levels 1 and 255
  bool qaMask = false;  // treat QA-flagged fill, cloud, cloud shadow and snow as fill
};

// How one band's raw values became levels.
struct LevelMap {
  bool keepsValues = false;  // 8-bit data: level = value
  double lo = 0;             // raw value of level 1
  double hi = 0;             // raw value of level 255
};

// Whether a band holds 8-bit data: by its sample type, or by the product metadata's
// QUANTIZE_CAL_MAX of 255 for a band stored in a wider type.
bool keepsValues(const BandHeader& header);

// Per pixel, 1 where the pixel is fill. An empty mask means no fill at all.
using FillMask = std::vector<std::uint8_t>;

// Marks the pixels that hold the band's NoData value or, in a Landsat product, 0. `fill` is
// sized to the band on first use.
void markFill(const BandHeader& header, const BandRaw& raw, FillMask& fill);

// How many pixels the mask marks.
std::uint64_t fillCount(const FillMask& fill);

// Whether a QA value flags fill, cloud, cloud shadow or snow. Collection 2 QA_PIXEL: bits
// 0 (fill), 3 (cloud), 4 (cloud shadow), 5 (snow). Collection 1 BQA: bit 0 (designated
// fill), bit 4 (cloud), and high confidence (both bits set) of cloud shadow (bits 7-8) or
// snow/ice (bits 9-10).
bool qaFlagsFill(std::uint16_t qa, OpenedArgument::QaKind kind);

// Marks the pixels the QA band flags.
void markQaFill(const BandRaw& qa, OpenedArgument::QaKind kind, FillMask& fill);

// The map for one band from its valid values. Throws ESceneError naming `name` when a
// 16-bit signed band holds a negative valid value.
LevelMap levelMap(const std::string& name, const BandRaw& raw, bool eightBit, const FillMask& fill,
                  const LevelOptions& options);

// The level of raw value v under a map for deeper data.
std::uint8_t levelOf(double v, const LevelMap& map);

// Every pixel's level: fill 0, the rest by the map (8-bit data clipped to 255).
std::vector<std::uint8_t> levels(const BandRaw& raw, const LevelMap& map, const FillMask& fill);

// Levels of a whole scene, made in as few passes over its samples as the percentiles allow:
// one over every band at once for the fill and the counts of each band's valid values (only
// when a band's levels come from its percentiles or its values must be checked; the counts
// of its levels then follow from them), then one for the levels (and the counts of levels
// of the other layers). Each pass shares the pixels between two threads. The results are
// those of markFill, markQaFill, levelMap and levels band by band.

// One layer of a scene: a band's raw samples, or a layer that holds levels already (a BMP
// in a list of other rasters), which only takes the fill as 0.
struct LevelLayer {
  std::string name;                             // for a refusal
  const BandHeader* header = nullptr;           // null for a layer of levels
  const BandRaw* raw = nullptr;                 // null for a layer of levels
  std::vector<std::uint8_t>* pixels = nullptr;  // the levels: made for a band, else masked
};

// A QA band whose flags make fill.
struct QaLayer {
  const BandRaw* raw = nullptr;
  OpenedArgument::QaKind kind = OpenedArgument::QaKind::None;
};

struct LayerLevels {
  LevelMap map;         // for a band; default for a layer of levels
  ByteCounts counts{};  // how often each level occurs in the layer's pixels
  std::string refusal;  // why the band cannot become levels (levelMap's error); else empty
};

struct SceneLevels {
  std::vector<LayerLevels> layers;  // one per layer, in order
  std::uint64_t noDataFill = 0;     // pixels that are NoData (or Landsat 0) in some band
  std::uint64_t qaFill = 0;         // further pixels a QA band flags
};

// Asked now and then on the caller's thread while a long task runs; false stops it.
using KeepGoing = std::function<bool()>;

// Every layer's levels and counts, and the fill. All layers have the same number of pixels
// (std::invalid_argument otherwise). A band's `pixels` that already hold as many bytes as
// it has pixels are written in place (a caller may allocate them while the bands are read),
// else they are allocated. A refused band's pixels are left unspecified. `keepGoing` is
// asked every few milliseconds; when it says stop, ELoadCancelled is thrown and the levels
// are left unspecified.
SceneLevels sceneLevels(const std::vector<LevelLayer>& layers, const std::vector<QaLayer>& qa,
                        const LevelOptions& options, const KeepGoing& keepGoing = {});

// The log's words for a map, e.g. "values 6700..14000 became levels 1..255 (1st to 99th
// percentile)".
std::string describeLevels(const LevelMap& map, const LevelOptions& options);

}  // namespace vandrel
