/*
 * Tests the level stretches applied before display: parseEnhancement reads a mode's text,
 * levelCounts tallies a band's levels, and enhancementLookup turns the counts and the mode into a
 * 256-entry table. The sample-band cases work out lo and hi independently from the band's sorted
 * valid levels and compare every table entry with expectedStretch. Small bands check known answers
 * and cases that change nothing, enhancedRgb stretches each channel by its own band, and mode
 * texts parse and print back. Level 0 is fill and is left out of every range.
 */
#include "products/enhance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "core/bmp.h"
#include "products/products.h"
#include "scene.h"

namespace vandrel {
namespace {

// The sample scene's blue band: levels 47 ... 255 and some fill.
const BandBytes& sampleBand() {
  // Static, so the file is read once and shared by every test that asks for it.
  static const BandBytes band = readBmpBand(VANDREL_SAMPLES "/b1.bmp");
  return band;
}

// Fill (0) is dropped and the rest sorted ascending, so positions in the vector are ranks for the
// clip limits.
std::vector<int> sortedValidLevels(const std::vector<std::uint8_t>& pixels) {
  std::vector<int> valid;
  for (std::uint8_t v : pixels)
    if (v != 0) valid.push_back(v);
  std::sort(valid.begin(), valid.end());
  return valid;
}

// The stretch written out: lo -> 0, hi -> 255, fill 0 stays 0.
LevelLookup expectedStretch(double lo, double hi) {
  // Entry 0 stays 0 from the value-initialisation; levels below lo clamp to 0 and above hi to 255,
  // for example lo 10, hi 20 sends 15 to 127.5, rounded to 128.
  LevelLookup out{};
  for (int v = 1; v < 256; ++v)
    out[v] =
        static_cast<std::uint8_t>(std::clamp(std::round((v - lo) * 255 / (hi - lo)), 0.0, 255.0));
  return out;
}

struct SampleCase {
  const char* name;
  const char* mode;
  // lo and hi worked out from the band's sorted valid levels, its mean and deviation.
  std::pair<double, double> (*range)(const std::vector<int>& sorted);
};

void PrintTo(const SampleCase& c, std::ostream* os) { *os << c.mode; }

class EnhanceSampleTest : public testing::TestWithParam<SampleCase> {};

TEST_P(EnhanceSampleTest, StretchesTheSampleBandBetweenItsLimits) {
  const std::vector<int> sorted = sortedValidLevels(sampleBand().pixels);
  ASSERT_FALSE(sorted.empty());
  const auto [lo, hi] = GetParam().range(sorted);
  ASSERT_LT(lo, hi);
  const auto enhancement = parseEnhancement(GetParam().mode);
  ASSERT_TRUE(enhancement);
  const LevelLookup lookup = enhancementLookup(levelCounts(sampleBand().pixels), *enhancement);
  const LevelLookup expected = expectedStretch(lo, hi);
  for (int v = 0; v < 256; ++v) EXPECT_EQ(lookup[v], expected[v]) << "level " << v;
}

std::pair<double, double> clipRange(const std::vector<int>& s, double percent) {
  // k = floor(percent x n / 100); lo is the k-th smallest and hi the k-th largest level, so 2 % of
  // levels 1 ... 100 gives k = 2, lo = 3 and hi = 98.
  const auto k = static_cast<std::size_t>(percent * s.size() / 100);
  return {s[k], s[s.size() - 1 - k]};
}

std::pair<double, double> deviationRange(const std::vector<int>& s, double k) {
  // The population deviation (divided by n); mean ± k sd may fall outside 1 ... 255, which the
  // clamp in expectedStretch absorbs.
  const double mean = std::accumulate(s.begin(), s.end(), 0.0) / s.size();
  double squares = 0;
  for (int v : s) squares += (v - mean) * (v - mean);
  const double sd = std::sqrt(squares / s.size());
  return {mean - k * sd, mean + k * sd};
}

INSTANTIATE_TEST_SUITE_P(
    Enhance, EnhanceSampleTest,
    testing::ValuesIn(std::vector<SampleCase>{
        {"MinMax", "minmax",
         [](const std::vector<int>& s) {
           EXPECT_EQ(s.front(), 47);
           return std::pair<double, double>(s.front(), s.back());
         }},
        {"ClipDefault", "clip", [](const std::vector<int>& s) { return clipRange(s, 2); }},
        {"ClipFive", "clip:5", [](const std::vector<int>& s) { return clipRange(s, 5); }},
        {"ClipHalfAPercent", "clip:0.5",
         [](const std::vector<int>& s) { return clipRange(s, 0.5); }},
        {"StdDevDefault", "stddev", [](const std::vector<int>& s) { return deviationRange(s, 2); }},
        {"StdDevOneAndAHalf", "stddev:1.5",
         [](const std::vector<int>& s) { return deviationRange(s, 1.5); }}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Enhance, KnownAnswersOfSmallBands) {
  // Levels 1 ... 100 once each and fill: 2 % clip saturates levels 1 ... 3 and 98 ... 100.
  std::vector<std::uint8_t> band(100);
  std::iota(band.begin(), band.end(), 1);
  band.insert(band.end(), 50, 0);
  const LevelCounts counts = levelCounts(band);
  EXPECT_EQ(counts[0], 50u);
  EXPECT_EQ(counts[100], 1u);
  const LevelLookup clip = enhancementLookup(counts, {EnhanceMode::PercentClip, 2});
  EXPECT_EQ(clip[0], 0);
  EXPECT_EQ(clip[3], 0);
  // With lo 3 and hi 98 the range is 95 levels: level 4 gives 255 / 95 = 2.68, rounded to 3, and
  // level 50 gives 255 x 47 / 95 = 126.2, rounded to 126.
  EXPECT_EQ(clip[4], 3);  // 255 / 95 = 2.68
  EXPECT_EQ(clip[50], 126);
  EXPECT_EQ(clip[98], 255);
  EXPECT_EQ(clip[100], 255);

  const LevelLookup minmax = enhancementLookup(counts, {EnhanceMode::MinMax, 0});
  EXPECT_EQ(minmax[1], 0);
  EXPECT_EQ(minmax[100], 255);
  EXPECT_EQ(minmax[50], 126);  // 255 x 49 / 99 = 126.2

  // A single valid level, only fill, and None leave every level as it is.
  const std::vector<std::uint8_t> flat{0, 9, 9, 9};
  const std::vector<std::uint8_t> fill{0, 0};
  for (const LevelLookup& same :
       {enhancementLookup(levelCounts(flat), {EnhanceMode::MinMax, 0}),
        enhancementLookup(levelCounts(flat), {EnhanceMode::StdDev, 2}),
        enhancementLookup(levelCounts(fill), {EnhanceMode::PercentClip, 2}),
        enhancementLookup(counts, {EnhanceMode::None, 0})})
    for (int v = 0; v < 256; ++v) ASSERT_EQ(same[v], v);
}

TEST(Enhance, EnhancedCompositeStretchesEachChannelByItsOwnBand) {
  // Red spans 10 ... 20, green 100 ... 200, blue 1 ... 255; the fill pixel stays black.
  const LS_layers8 set =
      test::makeLayers(2, 2, {{0, 10, 15, 20}, {0, 100, 150, 200}, {0, 1, 128, 255}});
  const Raster r = enhancedRgb(set, 0, 1, 2, {EnhanceMode::MinMax, 0});
  EXPECT_EQ(r.pixel(0, 0), RGB(0, 0, 0));
  // Pixel (0, 0) is fill in all three bands; pixel (1, 0) holds each band's lowest valid level
  // (10, 100, 1), which min-max sends to 0.
  EXPECT_EQ(r.pixel(1, 0), RGB(0, 0, 0));
  EXPECT_EQ(r.pixel(0, 1), RGB(128, 128, 128));  // 127.5 rounds up; 255 x 127 / 254 = 127.5
  EXPECT_EQ(r.pixel(1, 1), RGB(255, 255, 255));
  // A composite's channels count as its bands' levels.
  const auto counts = channelCounts(combinedRgb(set, 0, 1, 2));
  for (int c = 0; c < 3; ++c) EXPECT_EQ(counts[c], levelCounts(set[c].Pixels)) << c;
  // None is the plain composite.
  const Raster plain = combinedRgb(set, 2, 0, 1);
  const Raster none = enhancedRgb(set, 2, 0, 1, {});
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) EXPECT_EQ(none.pixel(x, y), plain.pixel(x, y));
}

TEST(Enhance, ModesParseAndPrintBack) {
  EXPECT_EQ(parseEnhancement("none"), (Enhancement{EnhanceMode::None, 0}));
  EXPECT_EQ(parseEnhancement("minmax"), (Enhancement{EnhanceMode::MinMax, 0}));
  EXPECT_EQ(parseEnhancement("clip"), (Enhancement{EnhanceMode::PercentClip, 2}));
  EXPECT_EQ(parseEnhancement("clip:0"), (Enhancement{EnhanceMode::PercentClip, 0}));
  EXPECT_EQ(parseEnhancement("stddev:2.5"), (Enhancement{EnhanceMode::StdDev, 2.5}));
  // Refused: empty text, a missing or trailing-garbage number, percentages of 50 or below 0, a
  // zero or NaN deviation, an argument on minmax, the wrong case and an unknown mode.
  for (const char* bad : {"", "clip:", "clip:50", "clip:-1", "clip:2x", "stddev:0", "minmax:3",
                          "Clip", "stddev:nan", "gamma"})
    EXPECT_FALSE(parseEnhancement(bad)) << bad;
  // Only fully written forms are listed, since a bare "clip" or "stddev" parses with its default
  // and need not print back as typed.
  for (const char* text : {"none", "minmax", "clip:2", "clip:0.5", "stddev:2", "stddev:1.5"})
    EXPECT_EQ(enhancementText(*parseEnhancement(text)), text);
}

}  // namespace
}  // namespace vandrel
