// sceneLevels, the loader's passes over all bands at once, against the band-by-band functions
// (markFill, markQaFill, levelMap, levels, computeHistogram's counts) on the same scenes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "products/levels.h"

namespace vandrel {
namespace {

using QaKind = OpenedArgument::QaKind;

// Spread draws random values per pixel, OneValue sets every pixel to 4321, and AllFill makes every
// pixel fill.
enum class Values { Spread, OneValue, AllFill };

struct BandSpec {
  SampleType type;
  Values values = Values::Spread;
  std::optional<double> noData;
  bool landsat = false;
  bool eightBitMeta = false;  // QUANTIZE_CAL_MAX 255 on a 16-bit band
};

// A bmpLayer adds a layer with no header or raw data, whose random bytes are taken as levels
// already.
struct FusedCase {
  const char* name;
  std::vector<BandSpec> bands;
  LevelOptions options;
  int width = 97, height = 61;  // odd sizes: blocks and runs of 64 end inside rows
  QaKind qa = QaKind::None;
  bool bmpLayer = false;  // a layer of levels given (a BMP among the bands)
};
void PrintTo(const FusedCase& c, std::ostream* os) { *os << c.name; }

LevelOptions stretch(double p) {
  LevelOptions o;
  o.stretchPercent = p;
  return o;
}
LevelOptions range(double lo, double hi) {
  LevelOptions o;
  o.range = {{lo, hi}};
  return o;
}
LevelOptions qaMasked() {
  LevelOptions o;
  o.qaMask = true;
  return o;
}

// Both NoData values lie inside their type's random range, so drawn values can equal them and also
// count as fill.
const BandSpec kU16{SampleType::UInt16, Values::Spread, std::nullopt, false, false};
const BandSpec kU8{SampleType::UInt8, Values::Spread, std::nullopt, false, false};
const BandSpec kU16Landsat{SampleType::UInt16, Values::Spread, std::nullopt, true, false};
const BandSpec kU16NoData{SampleType::UInt16, Values::Spread, 9000.0, false, false};
const BandSpec kU8NoData{SampleType::UInt8, Values::Spread, 7.0, false, false};

const FusedCase kCases[] = {
    {"SixteenBitPercentiles", {kU16Landsat, kU16NoData, kU16Landsat}, {}},
    {"SixteenBitNoFill", {kU16, kU16}, {}},
    {"StretchZero", {kU16Landsat, kU16NoData}, stretch(0)},
    {"StretchTwoAndAHalf", {kU16Landsat, kU16NoData}, stretch(2.5)},
    {"RangeGiven", {kU16Landsat, kU16NoData}, range(8000, 12000)},
    {"EightBitBands", {kU8NoData, kU8}, {}},
    {"EightBitAndSixteenBit", {kU8NoData, kU16Landsat}, {}},
    {"EightBitValuesIn16Bits",
     {{SampleType::UInt16, Values::Spread, std::nullopt, true, true},
      {SampleType::Int16, Values::Spread, -32768.0, false, true}},
     {}},
    {"SignedBand", {{SampleType::Int16, Values::Spread, -32768.0, false, false}, kU16Landsat}, {}},
    {"OneValue",
     {{SampleType::UInt16, Values::OneValue, std::nullopt, true, false}, kU16NoData},
     {}},
    {"AllFill", {{SampleType::UInt16, Values::AllFill, std::nullopt, true, false}, kU16NoData}, {}},
    {"QaCollection1", {kU16Landsat, kU16Landsat}, qaMasked(), 97, 61, QaKind::Collection1},
    {"QaCollection2", {kU16Landsat, kU16Landsat}, qaMasked(), 97, 61, QaKind::Collection2},
    {"BmpAmongBands", {kU16Landsat, kU8NoData}, {}, 97, 61, QaKind::None, true},
    // Over a million pixels: the passes share them between two threads.
    {"LargeOnTwoThreads", {kU16Landsat, kU16NoData, kU8NoData}, {}, 1100, 960},
    {"LargeRangeOnTwoThreads", {kU16Landsat, kU16NoData}, range(9000, 11000), 1100, 960},
};

// A scene with a fill collar (a Landsat product's 0 outside a tilted footprint) and fill
// scattered inside, both in runs and in single pixels.
struct Scene {
  // The qa and bmp members hold one random word or byte per pixel, whether or not a case uses
  // them.
  std::vector<BandHeader> headers;
  std::vector<BandRaw> raws;
  BandRaw qa;
  std::vector<std::uint8_t> bmp;
};

// A fixed seed makes each case's scene the same on every run. One generator serves all bands in
// order, so adding or reordering bands changes the data of later ones.
Scene sceneFor(const FusedCase& c) {
  std::mt19937 random(12345);
  const std::size_t n = static_cast<std::size_t>(c.width) * c.height;
  Scene scene;
  for (const BandSpec& spec : c.bands) {
    BandHeader header;
    header.type = spec.type;
    header.noData = spec.noData;
    header.meta.landsatFill = spec.landsat;
    if (spec.eightBitMeta) header.meta.quantizeCalMax = 255;
    BandRaw raw;
    raw.type = spec.type;
    const bool eightBit = spec.type == SampleType::UInt8 || spec.eightBitMeta;
    // The lower bound is above 0, so a 0 in a band only ever comes from the fill steps below.
    std::uniform_int_distribution<int> value(eightBit ? 1 : 6000, eightBit ? 250 : 16000);
    const int fillValue = spec.noData ? static_cast<int>(*spec.noData) : 0;
    for (std::size_t p = 0; p < n; ++p) {
      const int x = static_cast<int>(p % c.width), y = static_cast<int>(p / c.width);
      // For width 97, the tilted left collar covers columns 0 to 18 in row 0 and disappears by row
      // 57. The right collar is always columns 94 to 96.
      const bool collar = x + y / 3 < c.width / 5 || x > c.width - 4;
      int v = spec.values == Values::OneValue ? 4321 : value(random);
      // A band with neither NoData nor the Landsat flag gets 0 here, which is not marked as fill,
      // so SixteenBitNoFill has zeros as ordinary values. Because of short-circuiting, `random()`
      // is drawn only when the earlier conditions fail.
      if (spec.values == Values::AllFill || (spec.landsat && collar) || random() % 23 == 0)
        v = spec.landsat ? 0 : fillValue;
      // The Int16 NoData -32768 is stored as the word 0x8000.
      if (spec.type == SampleType::UInt8)
        raw.bytes.push_back(static_cast<std::uint8_t>(v));
      else
        raw.words.push_back(static_cast<std::uint16_t>(v));
    }
    scene.headers.push_back(header);
    scene.raws.push_back(std::move(raw));
  }
  scene.qa.type = SampleType::UInt16;
  for (std::size_t p = 0; p < n; ++p)
    scene.qa.words.push_back(static_cast<std::uint16_t>(random()));
  for (std::size_t p = 0; p < n; ++p) scene.bmp.push_back(static_cast<std::uint8_t>(random()));
  return scene;
}

// A 256-entry histogram of the level bytes, to compare with sceneLevels' counts.
ByteCounts countsOf(const std::vector<std::uint8_t>& pixels) {
  ByteCounts counts{};
  for (std::uint8_t v : pixels) ++counts[v];
  return counts;
}

class FusedLevels : public testing::TestWithParam<FusedCase> {};

TEST_P(FusedLevels, EqualBandByBand) {
  const FusedCase& c = GetParam();
  const Scene scene = sceneFor(c);
  const std::size_t bands = scene.raws.size();

  // Band by band, as the loader did before.
  FillMask fill;
  // The bands share one mask, so a fill pixel in any band becomes fill for all bands.
  for (std::size_t b = 0; b < bands; ++b) markFill(scene.headers[b], scene.raws[b], fill);
  const std::uint64_t noDataFill = fillCount(fill);
  if (c.options.qaMask) markQaFill(scene.qa, c.qa, fill);
  // QA fill is counted as the increase over the NoData fill, which matches a made.qaFill that
  // excludes pixels already marked.
  const std::uint64_t qaFill = fillCount(fill) - noDataFill;
  std::vector<LevelMap> maps;
  std::vector<std::vector<std::uint8_t>> expected;
  for (std::size_t b = 0; b < bands; ++b) {
    maps.push_back(levelMap("b", scene.raws[b], keepsValues(scene.headers[b]), fill, c.options));
    expected.push_back(levels(scene.raws[b], maps.back(), fill));
  }
  std::vector<std::uint8_t> expectedBmp = scene.bmp;
  // An empty mask marks nothing, so the given BMP bytes stay as they are.
  if (!fill.empty())
    for (std::size_t p = 0; p < fill.size(); ++p)
      if (fill[p]) expectedBmp[p] = 0;

  std::vector<std::vector<std::uint8_t>> pixels(bands);
  std::vector<LevelLayer> layers;
  for (std::size_t b = 0; b < bands; ++b)
    layers.push_back({"b", &scene.headers[b], &scene.raws[b], &pixels[b]});
  std::vector<std::uint8_t> bmp = scene.bmp;
  // A null header and raw mark a layer whose pixels are already levels; they are zeroed at fill in
  // place.
  if (c.bmpLayer) layers.push_back({"bmp", nullptr, nullptr, &bmp});
  std::vector<QaLayer> qa;
  if (c.options.qaMask) qa.push_back({&scene.qa, c.qa});
  const SceneLevels made = sceneLevels(layers, qa, c.options);

  EXPECT_EQ(made.noDataFill, noDataFill);
  EXPECT_EQ(made.qaFill, qaFill);
  ASSERT_EQ(made.layers.size(), layers.size());
  for (std::size_t b = 0; b < bands; ++b) {
    SCOPED_TRACE("band " + std::to_string(b));
    EXPECT_TRUE(made.layers[b].refusal.empty());
    EXPECT_EQ(made.layers[b].map.keepsValues, maps[b].keepsValues);
    EXPECT_EQ(made.layers[b].map.lo, maps[b].lo);
    EXPECT_EQ(made.layers[b].map.hi, maps[b].hi);
    EXPECT_EQ(pixels[b], expected[b]);
    EXPECT_EQ(made.layers[b].counts, countsOf(expected[b]));
  }
  if (c.bmpLayer) {
    EXPECT_EQ(bmp, expectedBmp);
    EXPECT_EQ(made.layers.back().counts, countsOf(expectedBmp));
  }
}
INSTANTIATE_TEST_SUITE_P(SceneLevels, FusedLevels, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SceneLevels, AskedBetweenStretchesAndStopsWhenTold) {
  // Two million pixels: more than one stretch per thread in each pass.
  FusedCase c{"Asked", {kU16Landsat, kU16NoData, kU8NoData}, {}, 1500, 1400};
  const Scene scene = sceneFor(c);
  const auto run = [&](const KeepGoing& keepGoing, std::vector<std::vector<std::uint8_t>>& pixels) {
    pixels.assign(scene.raws.size(), {});
    std::vector<LevelLayer> layers;
    for (std::size_t b = 0; b < scene.raws.size(); ++b)
      layers.push_back({"b", &scene.headers[b], &scene.raws[b], &pixels[b]});
    return sceneLevels(layers, {}, c.options, keepGoing);
  };
  std::vector<std::vector<std::uint8_t>> plain, asked;
  const SceneLevels expected = run({}, plain);
  int calls = 0;
  // A check that always answers true must leave the result unchanged, and it counts how often
  // sceneLevels asks.
  const SceneLevels made = run([&] { return ++calls > 0; }, asked);
  EXPECT_EQ(asked, plain);
  EXPECT_EQ(made.noDataFill, expected.noDataFill);
  for (std::size_t b = 0; b < scene.raws.size(); ++b)
    EXPECT_EQ(made.layers[b].counts, expected.layers[b].counts);
  // Before each allocation, then in both passes.
  EXPECT_GE(calls, 3 + 2);
  // Which thread takes which stretch varies: only the first question of each pass is sure.
  for (const int stopAt : {1, 4, 5}) {
    int n = 0;
    // The check answers false on call stopAt. ELoadCancelled, together with n ending at stopAt,
    // shows that no question follows a false answer.
    EXPECT_THROW(run([&] { return ++n < stopAt; }, asked), ELoadCancelled) << "at " << stopAt;
    EXPECT_EQ(n, stopAt);
  }
}

// Without NoData, 0x8000 is an ordinary value, -32768. The refusal names it rather than the -1
// that comes first, so it reports the smallest value. Unlike levelMap, sceneLevels records the
// refusal on the layer instead of throwing.
TEST(SceneLevels, NegativeValueIsTheBandsRefusal) {
  BandHeader header;
  header.type = SampleType::Int16;
  BandRaw raw;
  raw.type = SampleType::Int16;
  raw.words = {5, 0xFFFF, 0x8000, 7};
  std::vector<std::uint8_t> pixels;
  const SceneLevels made = sceneLevels({{"x.tif", &header, &raw, &pixels}}, {}, {});
  EXPECT_EQ(made.layers[0].refusal,
            "x.tif holds the negative value -32768: only 16-bit signed bands without negative "
            "values can be read");
}

// Three raw samples against a two-byte BMP layer make the layer lengths differ, and that throws
// for the whole scene.
TEST(SceneLevels, RefusesLayersOfDifferentSizes) {
  BandHeader header;
  header.type = SampleType::UInt8;
  BandRaw raw;
  raw.bytes = {1, 2, 3};
  std::vector<std::uint8_t> pixels, bmp{1, 2};
  EXPECT_THROW(sceneLevels({{"a", &header, &raw, &pixels}, {"b", nullptr, nullptr, &bmp}}, {}, {}),
               std::invalid_argument);
}

}  // namespace
}  // namespace vandrel
