/*
 * Tests edits made to a finished classification: merging chosen classes and cleaning class names
 * that users type. planMerge turns a choice of classes into a single plan made of a renumbering
 * table, the new count and the class that takes in the group. mergedClassification,
 * ClassTable::merged, ClassNames::merged and mergeOverlays then apply that same plan to the class
 * map, the statistics table, the names and the overlays, which keeps them in step. The merged
 * table is checked against a table computed from scratch from the merged map, so its arithmetic is
 * tested without being restated.
 */
#include "products/class_edits.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "products/bins.h"
#include "products/class_table.h"
#include "scene.h"

namespace vandrel {
namespace {

using test::classesOf;
using test::makeLayers;
using test::xorshiftBands;

// Copies the class map into a vector that gtest can compare and print.
std::vector<std::int32_t> mapOf(const Classification& c) {
  return {c.ClassMap.begin(), c.ClassMap.end()};
}

TEST(ClassMerge, LowestNumberTakesTheGroupAndTheRestCloseUp) {
  // Choosing 5, 2, 5 and 4 out of six (5 given twice) merges {2,4,5} into 2. renumber is indexed
  // by the old class: 0, 1 and 3 keep their numbers, 4 and 5 become 2, and 6 closes up to 4,
  // leaving four classes.
  const ClassMerge merge = planMerge(6, std::vector<std::int32_t>{5, 2, 5, 4});
  EXPECT_EQ(merge.renumber, (std::vector<std::int32_t>{0, 1, 2, 3, 2, 2, 4}));
  EXPECT_EQ(merge.count, 4);
  EXPECT_EQ(merge.into, 2);
  // The map follows, and its numbers are again those of first occurrence.
  const Classification merged =
      mergedClassification(classesOf({0, 1, 2, 3, 1, 4, 5, 6, 0, 5}, 6), merge);
  EXPECT_EQ(merged.count, 4);
  // In the map, old 4 and 5 turn into 2 and old 6 into 4, while 0 stays 0.
  EXPECT_EQ(mapOf(merged), (std::vector<std::int32_t>{0, 1, 2, 3, 1, 2, 2, 4, 0, 2}));
}

TEST(ClassMerge, RefusesWhatIsNoMerge) {
  // A merge needs at least two distinct classes, each between 1 and the count, so an empty choice,
  // a lone class, the same class twice, class 0, class 7 out of six and -1 are all refused.
  const std::vector<std::vector<std::int32_t>> refused = {{}, {3}, {3, 3}, {0, 1}, {1, 7}, {-1, 2}};
  for (const auto& selected : refused)
    EXPECT_THROW(planMerge(6, selected), std::invalid_argument) << selected.size();
  const ClassMerge merge = planMerge(3, std::vector<std::int32_t>{1, 2});
  // A plan for three classes fits neither a map of two classes nor names for four, and both refuse
  // it.
  EXPECT_THROW(mergedClassification(classesOf({1, 2}, 2), merge), std::invalid_argument);
  EXPECT_THROW(ClassNames(4).merged(merge), std::invalid_argument);
}

// The merged table against a table made from scratch of the merged class map (as binned
// classes, since a merged class spans levels): every figure exactly the same. The first
// 300,000 pixels are one pattern whose raw sums pass 2^32, so that merged sums keep their
// high bits; the scene is large enough for the table's two workers.
struct MergeCase {
  const char* name;
  int bins;  // 0: exact classes
  // When set, band 0 also gets raw 16-bit samples of this type, so reflectance figures are
  // compared as well.
  std::optional<SampleType> raw;
  std::vector<std::int32_t> merged;  // classes merged; 0 stands for the last class
};

// Prints only the case name, so a failure names its case instead of dumping bytes.
void PrintTo(const MergeCase& c, std::ostream* os) { *os << c.name; }

class MergedTable : public testing::TestWithParam<MergeCase> {};

TEST_P(MergedTable, EqualsTheTableOfTheMergedMap) {
  const MergeCase& param = GetParam();
  constexpr int kW = 1100, kH = 1000, kBands = 3;
  constexpr std::size_t kN = std::size_t{kW} * kH;
  const std::vector<std::vector<std::uint8_t>> data = xorshiftBands(kBands, kN, 300000, 6, 50);
  const LS_layers8 layers = makeLayers(kW, kH, data);
  // With bins the classes come from binned layers, but the table still gets the unbinned layers
  // for its figures.
  const Classification classes =
      ClassifyPatterns(param.bins ? binnedLayers(layers, {param.bins, false}).layers : layers);
  BandRaw raw;
  if (param.raw) {
    raw.type = *param.raw;
    raw.words.resize(kN);
    for (std::size_t k = 0; k < kN; ++k)
      raw.words[k] = static_cast<std::uint16_t>(
          *param.raw == SampleType::UInt16 ? std::min(65535, data[0][k] * 262 + int(k % 97))
                                           : -30000 + data[0][k] * 50 + int(k % 13));
  }
  std::vector<ClassTableBand> bands(kBands);
  if (param.raw) bands[0] = {&raw, 2e-5, -0.1, BandMeta::Reflectance::None, {}};
  const ClassTable table(classes, layers, param.bins > 0, bands, 900.0);

  std::vector<std::int32_t> selected = param.merged;
  // 0 stands for the last class, whose number is only known once the scene has been classified.
  for (std::int32_t& c : selected)
    if (c == 0) c = classes.count;
  const ClassMerge merge = planMerge(classes.count, selected);
  const Classification mergedClasses = mergedClassification(classes, merge);
  const ClassTable merged = table.merged(merge);
  const ClassTable expected(mergedClasses, layers, true, bands, 900.0);

  // First-occurrence numbering of the merged map.
  std::int32_t seen = 0;
  for (std::size_t k = 0; k < kN; ++k) {
    const std::int32_t c = mergedClasses.ClassMap[k];
    // Each class may be at most one past the highest seen so far, which is what first-occurrence
    // numbering means; 0 may appear anywhere.
    ASSERT_LE(c, seen + 1) << k;
    seen = std::max(seen, c);
  }
  // The highest class found equals the planned count, so no number is left unused.
  ASSERT_EQ(seen, merge.count);
  ASSERT_EQ(merged.count(), merge.count);
  EXPECT_EQ(merged.validPixels(), table.validPixels());
  for (std::int32_t c = 1; c <= merged.count(); ++c) {
    // Exact equality: the merged sums must match the sums made from scratch bit for bit, means
    // included.
    ASSERT_EQ(merged.pixels(c), expected.pixels(c)) << c;
    ASSERT_EQ(merged.percent(c), expected.percent(c)) << c;
    ASSERT_EQ(merged.area(c), expected.area(c)) << c;
    for (int j = 0; j < kBands; ++j) {
      ASSERT_EQ(merged.levelMin(c, j), expected.levelMin(c, j)) << c << " " << j;
      ASSERT_EQ(merged.levelMax(c, j), expected.levelMax(c, j)) << c << " " << j;
      ASSERT_EQ(merged.mean(c, j), expected.mean(c, j)) << c << " " << j;
      ASSERT_EQ(merged.hasReflectance(j), expected.hasReflectance(j));
      if (merged.hasReflectance(j)) {
        ASSERT_EQ(merged.reflectance(c, j), expected.reflectance(c, j)) << c;
      }
    }
  }
  // Equal CSV text also covers how each figure is rounded and formatted.
  EXPECT_EQ(classesCsv(merged), classesCsv(expected));
  // A merge of a merged table.
  const ClassMerge again = planMerge(merged.count(), std::vector<std::int32_t>{1, merged.count()});
  const ClassTable twice = merged.merged(again);
  const ClassTable expectedTwice(mergedClassification(mergedClasses, again), layers, true, bands,
                                 900.0);
  EXPECT_EQ(classesCsv(twice), classesCsv(expectedTwice));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MergedTable,
    testing::Values(MergeCase{"Exact", 0, std::nullopt, {3, 1, 0}},
                    MergeCase{"ExactUInt16", 0, SampleType::UInt16, {1, 2, 5, 9}},
                    MergeCase{"ExactInt16", 0, SampleType::Int16, {2, 0}},
                    MergeCase{"Binned", 3, std::nullopt, {1, 2}},
                    MergeCase{"BinnedUInt16", 2, SampleType::UInt16, {4, 1, 3}}),
    [](const testing::TestParamInfo<MergeCase>& info) { return info.param.name; });

// The overlays of the merged map equal those drawn from the composite itself.
TEST(ClassMerge, OverlaysFollowWithoutTheComposite) {
  // Class 0x123456 makes the count far larger than the number of classes that occur, and merging 2
  // with it tests a sparse numbering.
  const std::vector<std::int32_t> before = {0, 1, 2, 3, 0x123456, 2, 1, 0};
  std::vector<TColor> rgb = {0x000000, 0xFFFFFF, 0x0F0F0F, 0xA5A5A5, 0x123456, 0x808080,
                             0x010203, 0xFEDCBA};
  Classification classes = classesOf(before, 0x123456);
  std::vector<std::int32_t> selected = {2, 0x123456};
  const Classification after = mergedClassification(classes, planMerge(classes.count, selected));
  // Draws a map with the per-pixel composite colours onto a fresh 4 by 2 raster, one pixel for
  // each map entry.
  const auto drawn = [&](auto draw, std::span<const std::int32_t> map) {
    Raster r(4, 2);
    draw(map, rgb, r.canvas(), {});
    return r;
  };
  const Raster orBefore = drawn(drawOrOverlay, before);
  const Raster andBefore = drawn(drawAndOverlay, before);
  Raster orAfter(4, 2), andAfter(4, 2);
  // Only the two maps and the overlays drawn before are given; no composite is passed in.
  mergeOverlays(before, after.ClassMap, orBefore, andBefore, orAfter, andAfter);
  const Raster orExpected = drawn(drawOrOverlay, after.ClassMap);
  const Raster andExpected = drawn(drawAndOverlay, after.ClassMap);
  for (int k = 0; k < 8; ++k) {
    EXPECT_EQ(orAfter.data()[k], orExpected.data()[k]) << k;
    EXPECT_EQ(andAfter.data()[k], andExpected.data()[k]) << k;
  }
  Raster small(3, 2);
  // A 3 by 2 target does not fit the eight map entries, so the call is refused.
  EXPECT_THROW(mergeOverlays(before, after.ClassMap, orBefore, andBefore, small, andAfter),
               std::invalid_argument);
}

struct CleanCase {
  const char* name;
  std::string given, kept;
};

void PrintTo(const CleanCase& c, std::ostream* os) { *os << c.name; }

class CleanName : public testing::TestWithParam<CleanCase> {};

TEST_P(CleanName, KeepsTextAndReplacesTheRest) {
  EXPECT_EQ(cleanClassName(GetParam().given), GetParam().kept);
}

// Quotes, brackets and ampersands stay, as do valid multibyte characters. CR, LF, tab, vertical
// tab, NUL, ESC, DEL, U+0085 and U+2028 each become one space, and the ends are trimmed. Every
// stray byte, and every byte of an overlong or surrogate sequence, becomes its own U+FFFD.
INSTANTIATE_TEST_SUITE_P(
    Cases, CleanName,
    testing::Values(
        CleanCase{"Plain", "Water, deep \"blue\" <b>&amp;", "Water, deep \"blue\" <b>&amp;"},
        CleanCase{"Unicode", "Wald \xC3\xBC \xE6\xA3\xAE \xF0\x9F\x8C\xB2", "Wald \xC3\xBC \xE6\xA3\xAE \xF0\x9F\x8C\xB2"},
        CleanCase{"LineBreaks", "two\r\nlines\tand\x0Bmore", "two  lines and more"},
        CleanCase{"ControlBytes", std::string("a\0b\x1B\x7F", 5) + "\xC2\x85" "c", "a b   c"},
        CleanCase{"Trimmed", " \n town \r", "town"},
        CleanCase{"BrokenUtf8", "x\xFFy\xC3", "x\xEF\xBF\xBDy\xEF\xBF\xBD"},
        CleanCase{"Overlong", "\xC0\xAF\xE0\x80\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        CleanCase{"Surrogate", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        CleanCase{"LineSeparator", "a\xE2\x80\xA8" "b", "a b"}),
    [](const testing::TestParamInfo<CleanCase>& info) { return info.param.name; });

TEST(ClassNames, LabelsRenamesAndMerges) {
  ClassNames names(5);
  // An unnamed class is labelled by its number.
  EXPECT_EQ(names.label(3), "class 3");
  names.rename(3, "water");
  names.rename(5, "deep water");
  names.rename(4, "forest");
  names.rename(4, " \r\n");  // back to the default
  EXPECT_FALSE(names.named(4));
  // Class numbers run from 1 to the count, so 0 and 6 are refused.
  EXPECT_THROW(names.rename(6, "x"), std::out_of_range);
  EXPECT_THROW(names.rename(0, "x"), std::out_of_range);

  // 2 (unnamed) takes 3 and 5: the first given name wins over the default label.
  const ClassNames merged = names.merged(planMerge(5, std::vector<std::int32_t>{5, 2, 3}));
  EXPECT_EQ(merged.count(), 3);
  EXPECT_EQ(merged.label(2), "water");
  // Old class 4 was reset to its default, so it is labelled by its new number, 3.
  EXPECT_EQ(merged.label(3), "class 3");
  // A named lowest class keeps its name.
  ClassNames named(3);
  named.rename(1, "town");
  named.rename(2, "fields");
  // Class 1 was already named town, so the name fields from class 2 is dropped.
  EXPECT_EQ(named.merged(planMerge(3, std::vector<std::int32_t>{2, 1})).label(1), "town");
}

TEST(ClassNames, GoIntoTheTableAsTheLastColumn) {
  const LS_layers8 layers = makeLayers(3, 1, {{10, 20, 10}});
  const Classification classes = classesOf({1, 2, 1}, 2);
  const ClassTable table(classes, layers, false);
  ClassNames names(2);
  names.rename(2, "wet, \"green\"\r\nfields");
  // The name is quoted because of its comma and quotes, each quote is doubled, and its CR LF was
  // cleaned to two spaces. Percent shows six decimals and the mean four, and the area columns are
  // empty for this table.
  EXPECT_EQ(classesCsv(table, names),
            "class,pixels,percent,area_m2,area_ha,b1_min,b1_max,b1_mean,name\r\n"
            "1,2,66.666667,,,10,10,10.0000,class 1\r\n"
            "2,1,33.333333,,,20,20,20.0000,\"wet, \"\"green\"\"  fields\"\r\n");
  // Names of another classification are not this table's.
  EXPECT_EQ(classesCsv(table, ClassNames(3)), classesCsv(table));
}

}  // namespace
}  // namespace vandrel
