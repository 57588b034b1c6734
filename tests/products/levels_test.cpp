/*
 * Checks how band samples become the levels 1 to 255 used as 8-bit pixels. levelOf places a value
 * linearly between a map's lo and hi and clips it to that range. levelMap takes lo and hi from
 * percentiles of the pixels not marked as fill, or from a given range, and refuses negative signed
 * samples. levels applies a map to a whole band and gives each fill pixel level 0. markFill and
 * qaFlagsFill decide which pixels count as fill, the first from NoData and Landsat zeros, the
 * second from QA words.
 */
#include "products/levels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace vandrel {
namespace {

using QaKind = OpenedArgument::QaKind;

// Builds a 16-bit band from `values`; only `words` is set, so the helper suits UInt16 and Int16
// types only.
BandRaw words(SampleType type, std::vector<std::uint16_t> values) {
  BandRaw raw;
  raw.type = type;
  raw.words = std::move(values);
  return raw;
}

// One levelOf case: the range lo..hi, the value v and the level it must give.
struct LevelCase {
  const char* name;
  double lo, hi, v;
  int level;
};
// Lets gtest print the case name in failure messages in place of the struct's bytes.
void PrintTo(const LevelCase& c, std::ostream* os) { *os << c.name; }
// Taken together, the cases pin level = 1 + round(254 * (v - lo) / (hi - lo)), clipped to 1..255.
// When lo equals hi, a value at lo gives 1 and any value above it gives 255, with no division by
// zero.
const LevelCase kLevelCases[] = {
    {"LoIsLevelOne", 1000, 1100, 1000, 1},   {"HiIsLevel255", 1000, 1100, 1100, 255},
    {"MiddleRounds", 1000, 1100, 1050, 128},  // 1 + 127
    {"HalfRoundsUp", 0, 508, 1, 2},           // 1 + round(0.5)
    {"JustBelowHalf", 0, 509, 1, 1},          // 1 + round(0.499)
    {"BelowLoClipsToOne", 1000, 1100, 3, 1}, {"AboveHiClipsTo255", 1000, 1100, 60000, 255},
    {"OneValueRangeAtIt", 7, 7, 7, 1},       {"OneValueRangeAbove", 7, 7, 8, 255},
};
class LevelOf : public testing::TestWithParam<LevelCase> {};
TEST_P(LevelOf, MapsLinearlyOntoOneTo255) {
  const LevelCase& c = GetParam();
  EXPECT_EQ(levelOf(c.v, LevelMap{false, c.lo, c.hi}), c.level);
}
// The name generator turns each case's name into the test name, so each name must be unique and a
// valid identifier.
INSTANTIATE_TEST_SUITE_P(Levels, LevelOf, testing::ValuesIn(kLevelCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Levels, PercentilesOfTheValidValuesOnly) {
  // Values 1..101 and a fill pixel of 60000: at P = 1 the ranks 1 and 99 of the 101 valid
  // values give lo 2 and hi 100; the fill pixel neither moves them nor gets a level.
  std::vector<std::uint16_t> values;
  for (int v = 1; v <= 101; ++v) values.push_back(static_cast<std::uint16_t>(v));
  values.push_back(60000);
  const BandRaw raw = words(SampleType::UInt16, values);
  // One mask entry per pixel, and 1 marks a fill pixel; only the last pixel, 60000, is fill here.
  FillMask fill(values.size(), 0);
  fill.back() = 1;
  const LevelMap map = levelMap("b", raw, false, fill, LevelOptions{});
  EXPECT_EQ(map.lo, 2);
  EXPECT_EQ(map.hi, 100);
  const std::vector<std::uint8_t> out = levels(raw, map, fill);
  EXPECT_EQ(out[0], 1);                          // 1 below lo
  EXPECT_EQ(out[1], 1);                          // lo
  EXPECT_EQ(out[99], 255);                       // hi
  EXPECT_EQ(out[100], 255);                      // 101 above hi
  // This is integer rounding: half of the divisor 98 is added before dividing. 254 * 49 / 98 is
  // exactly 127, so value 51 gets level 128.
  EXPECT_EQ(out[50], 1 + (254 * 49 + 49) / 98);  // 51: half way
  // Level 0 lies outside 1..255, so a fill pixel stays apart from any valid value.
  EXPECT_EQ(out.back(), 0);
}

// With stretch 0, lo and hi are the smallest and largest values. A given range replaces the
// percentiles, and values at or beyond its ends clip to 1 and 255. An empty FillMask means no
// pixel is fill.
TEST(Levels, RangeGivenAndStretchZero) {
  const BandRaw raw = words(SampleType::UInt16, {500, 600, 700, 800});
  LevelOptions stretch0;
  stretch0.stretchPercent = 0;
  const LevelMap all = levelMap("b", raw, false, {}, stretch0);
  EXPECT_EQ(all.lo, 500);
  EXPECT_EQ(all.hi, 800);
  LevelOptions range;
  range.range = {{600, 700}};
  const LevelMap given = levelMap("b", raw, false, {}, range);
  EXPECT_EQ(levels(raw, given, {}), (std::vector<std::uint8_t>{1, 1, 255, 255}));
  EXPECT_EQ(describeLevels(given, range), "values 600..700 became levels 1..255 (range given)");
  EXPECT_EQ(describeLevels(all, stretch0),
            "values 500..800 became levels 1..255 (percentiles 0 and 100 of the valid values)");
}

TEST(Levels, EightBitDataKeepTheirValues) {
  // Int16 holding 8-bit values (QUANTIZE_CAL_MAX 255), its NoData -32768 as fill.
  const BandRaw raw = words(SampleType::Int16, {0, 37, 255, 0x8000});
  BandHeader header;
  header.type = SampleType::Int16;
  header.noData = -32768;
  header.meta.quantizeCalMax = 255;
  ASSERT_TRUE(keepsValues(header));
  FillMask fill;
  // As Int16, the word 0x8000 is -32768, which equals the NoData value, so exactly that pixel is
  // marked.
  markFill(header, raw, fill);
  EXPECT_EQ(fillCount(fill), 1u);
  const LevelMap map = levelMap("b", raw, true, fill, LevelOptions{});
  // Kept values pass through unchanged, so a real 0 and a fill pixel both come out as 0 here.
  EXPECT_EQ(levels(raw, map, fill), (std::vector<std::uint8_t>{0, 37, 255, 0}));
  EXPECT_EQ(describeLevels(map, LevelOptions{}), "8-bit values kept as levels");
}

// Read as Int16, 0xFFFF is -1. levelMap throws ESceneError naming the file and that value.
TEST(Levels, RefusesNegativeSignedValues) {
  const BandRaw raw = words(SampleType::Int16, {5, 0xFFFF});
  try {
    levelMap("x.tif", raw, false, {}, LevelOptions{});
    // This line is reached only if levelMap returned without throwing.
    FAIL() << "accepted a negative value";
  } catch (const ESceneError& e) {
    EXPECT_STREQ(e.what(),
                 "x.tif holds the negative value -1: only 16-bit signed bands without negative "
                 "values can be read");
  }
}

TEST(Levels, FillIsNoDataAndZeroOfLandsatProducts) {
  const BandRaw raw = words(SampleType::UInt16, {0, 9, 65535, 9});
  BandHeader plain;
  plain.type = SampleType::UInt16;
  FillMask fill;
  markFill(plain, raw, fill);
  // An empty mask is how "no fill at all" is represented.
  EXPECT_TRUE(fill.empty());  // no NoData, not Landsat: nothing is fill
  plain.noData = 9;
  markFill(plain, raw, fill);
  EXPECT_EQ(fill, (FillMask{0, 1, 0, 1}));
  BandHeader landsat = plain;
  landsat.noData.reset();
  landsat.meta.landsatFill = true;
  // With NoData reset, the 9s stay marked only because markFill adds to the mask it is given. The
  // Landsat flag then marks the 0 as well.
  markFill(landsat, raw, fill);
  EXPECT_EQ(fill, (FillMask{1, 1, 0, 1}));
  // 65536 is beyond the UInt16 range, so no pixel can match it; a fresh mask is used so the
  // earlier marks don't mask the result.
  plain.noData = 65536;  // not a value the type holds
  FillMask none;
  markFill(plain, raw, none);
  EXPECT_TRUE(none.empty());
}

// One QA word, whether it is read as Collection 1 or 2, and whether qaFlagsFill must treat it as
// fill.
struct QaCase {
  const char* name;
  std::uint16_t qa;
  QaKind kind;
  bool masked;
};
void PrintTo(const QaCase& c, std::ostream* os) { *os << c.name; }
// The case names tell which condition each word carries. Fill, cloud, high-confidence shadow and
// snow are masked; clear, dilated cloud, water, medium shadow confidence and high cirrus
// confidence are not.
const QaCase kQaCases[] = {
    {"C2Clear", 21824, QaKind::Collection2, false},
    {"C2Fill", 1, QaKind::Collection2, true},
    {"C2DilatedCloud", 21826, QaKind::Collection2, false},
    {"C2Cloud", 22280, QaKind::Collection2, true},
    {"C2CloudShadow", 23888, QaKind::Collection2, true},
    {"C2Snow", 30048, QaKind::Collection2, true},
    {"C2Water", 21952, QaKind::Collection2, false},
    {"C1ClearLowConfidences", 2720, QaKind::Collection1, false},
    {"C1Fill", 1, QaKind::Collection1, true},
    {"C1Cloud", 2800, QaKind::Collection1, true},
    {"C1HighShadowConfidence", 2720 | 0x180, QaKind::Collection1, true},
    {"C1MediumShadowConfidence", 0x100, QaKind::Collection1, false},
    {"C1HighSnowConfidence", 0x600, QaKind::Collection1, true},
    {"C1HighCirrusConfidence", 0x1800, QaKind::Collection1, false},
};
class QaFlags : public testing::TestWithParam<QaCase> {};
TEST_P(QaFlags, MaskFillCloudShadowAndSnow) {
  const QaCase& c = GetParam();
  EXPECT_EQ(qaFlagsFill(c.qa, c.kind), c.masked);
}
INSTANTIATE_TEST_SUITE_P(Levels, QaFlags, testing::ValuesIn(kQaCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vandrel
