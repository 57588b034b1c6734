#include "products/class_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <numeric>
#include <set>
#include <optional>
#include <string>
#include <vector>

#include "products/bins.h"
#include "products/class_colors.h"
#include "scene.h"

namespace vandrel {
namespace {

using test::classesOf;
using test::makeLayers;
using test::xorshiftBands;

// Two bands, six pixels, binned classes: class 1 spans levels 10 and 30 of band 1.
class SmallTable : public testing::Test {
 protected:
  const LS_layers8 layers = makeLayers(3, 2, {{10, 30, 0, 200, 10, 0}, {5, 5, 0, 7, 5, 0}});
  const Classification classes = classesOf({1, 1, 0, 2, 1, 0}, 2);
};

TEST_F(SmallTable, CountsRangesAndMeans) {
  const ClassTable table(classes, layers, true, {}, 900.0);
  EXPECT_EQ(table.validPixels(), 4u);
  EXPECT_EQ(table.pixels(1), 3u);
  EXPECT_DOUBLE_EQ(table.percent(1), 75.0);
  EXPECT_DOUBLE_EQ(*table.area(2), 900.0);
  EXPECT_EQ(table.levelMin(1, 0), 10);
  EXPECT_EQ(table.levelMax(1, 0), 30);
  EXPECT_DOUBLE_EQ(table.mean(1, 0), 50.0 / 3);
  EXPECT_DOUBLE_EQ(table.mean(2, 1), 7.0);
  EXPECT_EQ(table.bySize(), (std::vector<std::int32_t>{1, 2}));
}

// Raw samples give the means; the metadata's scale gives the reflectance.
TEST_F(SmallTable, RawMeansAndReflectance) {
  BandRaw raw;
  raw.type = SampleType::UInt16;
  raw.words = {1000, 3000, 0, 20000, 1100, 0};
  const ClassTable table(classes, layers, false,
                         {ClassTableBand{.raw = &raw, .reflectanceMult = 2e-5, .reflectanceAdd = -0.1, .name = {}},
                          ClassTableBand{}});
  EXPECT_DOUBLE_EQ(table.mean(1, 0), 5100.0 / 3);
  EXPECT_NEAR(table.reflectance(2, 0), 20000 * 2e-5 - 0.1, 1e-12);
  EXPECT_TRUE(table.hasReflectance(0));
  EXPECT_FALSE(table.hasReflectance(1));
  EXPECT_FALSE(table.area(1));
}

TEST_F(SmallTable, CsvHasTheHeaderAndOneRowPerClass) {
  LS_layers8 named = layers;
  named[1].FileName = "band \"2\", near IR";
  const ClassTable table(classes, named, true, {}, 812.25);
  EXPECT_EQ(classesCsv(table),
            "class,pixels,percent,area_m2,area_ha,b1_min,b1_max,b1_mean,"
            "\"band \"\"2\"\", near IR_min\",\"band \"\"2\"\", near IR_max\","
            "\"band \"\"2\"\", near IR_mean\",name\r\n"
            "1,3,75.000000,2436.75,0.2437,10,30,16.6667,5,5,5.0000,class 1\r\n"
            "2,1,25.000000,812.25,0.0812,200,200,200.0000,7,7,7.0000,class 2\r\n");
}

// Whatever bytes a band's name holds (control characters, NUL, line breaks, bytes that are
// not UTF-8, quotes and commas), the header is RFC 4180 text in UTF-8: no control character
// but the CR LF line ends, every field that needs it quoted, one field per column.
TEST_F(SmallTable, CsvIsWellFormedWhateverTheNamesHold) {
  using namespace std::string_literals;
  LS_layers8 named = layers;
  named[0].FileName = "a\0b\x01\x1b[31m\r\n,\"q\"\xff\xc3(\xed\xa0\x80.bmp"s;
  named[1].FileName = "\xe2\x82\xac\t\x7f.tif"s;
  const ClassTable table(classes, named, true);
  const std::string csv = classesCsv(table);
  const std::string header = csv.substr(0, csv.find("\r\n"));
  for (char ch : header) ASSERT_GE(static_cast<unsigned char>(ch), 0x20) << header;
  EXPECT_EQ(header,
            "class,pixels,percent,area_m2,area_ha,"
            "\"a\xef\xbf\xbd" "b\xef\xbf\xbd\xef\xbf\xbd[31m\xef\xbf\xbd\xef\xbf\xbd,\"\"q\"\""
            "\xef\xbf\xbd\xef\xbf\xbd(\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd_min\","
            "\"a\xef\xbf\xbd" "b\xef\xbf\xbd\xef\xbf\xbd[31m\xef\xbf\xbd\xef\xbf\xbd,\"\"q\"\""
            "\xef\xbf\xbd\xef\xbf\xbd(\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd_max\","
            "\"a\xef\xbf\xbd" "b\xef\xbf\xbd\xef\xbf\xbd[31m\xef\xbf\xbd\xef\xbf\xbd,\"\"q\"\""
            "\xef\xbf\xbd\xef\xbf\xbd(\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd_mean\","
            "\xe2\x82\xac\xef\xbf\xbd\xef\xbf\xbd_min,\xe2\x82\xac\xef\xbf\xbd\xef\xbf\xbd_max,"
            "\xe2\x82\xac\xef\xbf\xbd\xef\xbf\xbd_mean,name");
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 3);
}

// Column names: the product's name of a band, else the file's stem, with the band's number
// for one of several bands of a file, made unique within the table; the reflectance column
// says which reflectance it holds. Fill is what no class holds.
TEST(ClassTable, ColumnNamesAreShortAndSayTheReflectance) {
  const LS_layers8 layers =
      makeLayers(2, 1, {{1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}});
  std::vector<SceneLayer> details(7);
  const auto band = [&details](int j, std::string path, std::string name, int inFile) {
    details[j].header.path = std::move(path);
    details[j].header.name = std::move(name);
    details[j].header.bandInFile = inFile;
  };
  band(0, "scene/LC08_L1TP_X_B4.TIF", "LC08_L1TP_X_B4.TIF", 1);
  details[0].header.meta.bandName = "B4";
  details[0].header.meta.reflectanceMult = 2e-5;
  details[0].header.meta.reflectanceKind = BandMeta::Reflectance::TopOfAtmosphere;
  band(1, "scene/LC08_L2SP_X_SR_B4.TIF", "LC08_L2SP_X_SR_B4.TIF", 1);
  details[1].header.meta.bandName = "SR_B4";
  details[1].header.meta.reflectanceMult = 2.75e-5;
  details[1].header.meta.reflectanceKind = BandMeta::Reflectance::Surface;
  band(2, "data/L7_ETMs.tif", "L7_ETMs.tif:2", 2);
  band(3, "data/L7_ETMs.tif", "L7_ETMs.tif:3", 3);
  band(4, "a/b5.tif", "b5.tif", 1);
  band(5, "b/b5.tif", "b5.tif", 1);
  band(6, "noextension", "noextension", 1);
  const ClassTable table(classesOf({1, 0}, 1), layers, false, tableBands(details, 7));
  const std::vector<std::string> names{"B4",     "SR_B4", "L7_ETMs_b2", "L7_ETMs_b3",
                                       "b5",     "b5_6",  "noextension"};
  for (int j = 0; j < 7; ++j) EXPECT_EQ(table.bandName(j), names[j]) << j;
  EXPECT_EQ(table.reflectanceColumn(0), "B4_toa_reflectance");
  EXPECT_EQ(table.reflectanceColumn(1), "SR_B4_sr_reflectance");
  EXPECT_FALSE(table.hasReflectance(2));
  const std::string csv = classesCsv(table);
  EXPECT_EQ(csv.substr(0, csv.find("\r\n")),
            "class,pixels,percent,area_m2,area_ha,B4_min,B4_max,B4_mean,B4_toa_reflectance,"
            "SR_B4_min,SR_B4_max,SR_B4_mean,SR_B4_sr_reflectance,L7_ETMs_b2_min,L7_ETMs_b2_max,"
            "L7_ETMs_b2_mean,L7_ETMs_b3_min,L7_ETMs_b3_max,L7_ETMs_b3_mean,b5_min,b5_max,b5_mean,"
            "b5_6_min,b5_6_max,b5_6_mean,noextension_min,noextension_max,noextension_mean,name");
  EXPECT_EQ(table.fillPixels(), 1u);
  EXPECT_EQ(defaultClassName(0), "fill");
  EXPECT_EQ(defaultClassName(12), "class 12");
}

TEST_F(SmallTable, CsvLeavesAreasEmptyWithoutGeoreferencing) {
  const ClassTable table(classes, layers, false);
  const std::string csv = classesCsv(table);
  EXPECT_NE(csv.find("\r\n2,1,25.000000,,,200,200,200.0000,7,7,7.0000,class 2\r\n"), std::string::npos)
      << csv;
}

TEST(ClassTable, RefusesAClassMapOfAnotherSize) {
  const LS_layers8 layers = makeLayers(2, 1, {{1, 2}});
  EXPECT_THROW(ClassTable(classesOf({1, 2, 0}, 2), layers, false), EProductRefused);
}

// A scene of over a million pixels, so that two workers share the pass: the table against
// one computed pixel by pixel here. The first 300,000 pixels are one pattern, so that its
// sums pass 2^32 and cross the halves of the scene; `spread` levels per band in the rest
// give few classes (each worker then keeps a table of its own) or hundreds of thousands
// (the workers share one). Raw samples vary within a class and reach 65,535 (UInt16) or
// stay below 0 (Int16).
struct LargeCase {
  const char* name;
  int spread;
  int bins;  // 0: exact classes
  std::optional<SampleType> raw;
};

class LargeTable : public testing::TestWithParam<LargeCase> {};

TEST_P(LargeTable, MatchesAPixelByPixelCount) {
  const LargeCase& param = GetParam();
  constexpr int kW = 1100, kH = 1000, kBands = 3;
  constexpr std::size_t kN = std::size_t{kW} * kH;
  const std::vector<std::vector<std::uint8_t>> data =
      xorshiftBands(kBands, kN, 300000, param.spread);
  const LS_layers8 layers = makeLayers(kW, kH, data);
  const Classification classes =
      ClassifyPatterns(param.bins ? binnedLayers(layers, {param.bins, false}).layers : layers);

  BandRaw raw;
  std::vector<std::int64_t> value(kN);  // the raw sample of band 0, with its sign
  if (param.raw) {
    raw.type = *param.raw;
    raw.words.resize(kN);
    for (std::size_t k = 0; k < kN; ++k) {
      const int v = *param.raw == SampleType::UInt16
                        ? std::min(65535, data[0][k] * 262 + int(k % 97))
                        : -30000 + data[0][k] * 50 + int(k % 13);
      raw.words[k] = static_cast<std::uint16_t>(v);
      value[k] = v;
    }
  }
  std::vector<ClassTableBand> bands(kBands);
  if (param.raw) bands[0].raw = &raw;
  const ClassTable table(classes, layers, param.bins > 0, bands);

  const std::size_t rows = static_cast<std::size_t>(classes.count) + 1;
  std::vector<std::uint32_t> pixels(rows);
  std::vector<std::array<std::int64_t, kBands>> sums(rows);
  std::vector<std::array<int, kBands>> lo(rows, {255, 255, 255}), hi(rows);
  for (std::size_t k = 0; k < kN; ++k) {
    const std::int32_t c = classes.ClassMap[k];
    ++pixels[c];
    for (int j = 0; j < kBands; ++j) {
      sums[c][j] += j == 0 && param.raw ? value[k] : data[j][k];
      lo[c][j] = std::min<int>(lo[c][j], data[j][k]);
      hi[c][j] = std::max<int>(hi[c][j], data[j][k]);
    }
  }
  EXPECT_EQ(table.validPixels(), kN);
  EXPECT_EQ(table.count(), classes.count);
  EXPECT_GE(table.pixels(1), 300000u);  // binned, other levels may share its bins
  for (std::int32_t c = 1; c <= classes.count; ++c) {
    ASSERT_EQ(table.pixels(c), pixels[c]) << c;
    for (int j = 0; j < kBands; ++j) {
      ASSERT_EQ(table.levelMin(c, j), lo[c][j]) << c << " " << j;
      ASSERT_EQ(table.levelMax(c, j), hi[c][j]) << c << " " << j;
      if (param.bins > 0 || (j == 0 && param.raw))
        ASSERT_DOUBLE_EQ(table.mean(c, j), static_cast<double>(sums[c][j]) / pixels[c]) << c;
      else
        ASSERT_EQ(table.mean(c, j), lo[c][j]) << c << " " << j;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LargeTable,
    testing::Values(LargeCase{"FewExact", 4, 0, std::nullopt},
                    LargeCase{"FewExactUInt16", 4, 0, SampleType::UInt16},
                    LargeCase{"FewBinnedInt16", 60, 4, SampleType::Int16},
                    LargeCase{"FewBinned", 250, 4, std::nullopt},
                    LargeCase{"ManyExact", 250, 0, std::nullopt},
                    LargeCase{"ManyExactUInt16", 250, 0, SampleType::UInt16},
                    LargeCase{"ManyBinnedUInt16", 250, 64, SampleType::UInt16}),
    [](const testing::TestParamInfo<LargeCase>& info) { return info.param.name; });

// The largest class takes the first colour; every colour is told apart from black and the
// first colours from one another.
TEST(ClassColors, LargestClassFirstAndDistinct) {
  const LS_layers8 layers = makeLayers(5, 1, {{1, 2, 2, 2, 3}});
  const ClassTable table(classesOf({1, 2, 2, 2, 3}, 3), layers, false);
  const std::vector<TColor> palette = distinctPalette(table);
  ASSERT_EQ(palette.size(), 4u);
  EXPECT_EQ(palette[0], clBlack);
  EXPECT_EQ(palette[2], distinctColor(0));
  EXPECT_EQ(palette[1], distinctColor(1));
  EXPECT_EQ(palette[3], distinctColor(2));
  const auto distance = [](TColor a, TColor b) {
    int d = 0;
    for (int shift : {0, 8, 16}) d += std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF));
    return d;
  };
  for (std::size_t i = 0; i < 2000; ++i) {
    ASSERT_GT(distance(distinctColor(i), clBlack), 100) << i;
    if (i > 0) {
      ASSERT_GT(distance(distinctColor(i), distinctColor(i - 1)), 60) << i;
    }
  }
  for (std::size_t i = 0; i < 12; ++i)
    for (std::size_t j = i + 1; j < 12; ++j)
      EXPECT_GT(distance(distinctColor(i), distinctColor(j)), 60) << i << " " << j;
}

// 70,000 classes of 1 to 7 pixels, and three far larger (past 16 bits of pixels): the ranking
// is by size, ties in class order; the colours of the 65,535 largest classes are pairwise
// different and none is black, the three largest take the sequence's first colours, and every
// class has a colour.
TEST(ClassColors, DistinctUpToTheLimit) {
  constexpr std::int32_t kCount = 70000;
  std::vector<std::int32_t> map;
  for (std::int32_t c = 1; c <= kCount; ++c) {
    const int pixels = c == 500 ? 70000 : c == 9000 ? 65537 : c == 20 ? 65536 : 1 + c % 7;
    map.insert(map.end(), static_cast<std::size_t>(pixels), c);
  }
  const LS_layers8 layers =
      makeLayers(static_cast<int>(map.size()), 1, {std::vector<std::uint8_t>(map.size(), 1)});
  const ClassTable table(classesOf(map, kCount), layers, false);

  std::vector<std::int32_t> expected(kCount);
  std::iota(expected.begin(), expected.end(), 1);
  std::stable_sort(expected.begin(), expected.end(), [&table](std::int32_t a, std::int32_t b) {
    return table.pixels(a) > table.pixels(b);
  });
  const std::vector<std::int32_t> order = table.bySize();
  ASSERT_EQ(order, expected);

  const std::vector<TColor> palette = distinctPalette(table);
  ASSERT_EQ(palette.size(), std::size_t{kCount} + 1);
  EXPECT_EQ(palette[500], distinctColor(0));
  EXPECT_EQ(palette[9000], distinctColor(1));
  EXPECT_EQ(palette[20], distinctColor(2));
  std::set<TColor> seen{clBlack};
  for (std::size_t rank = 0; rank < kMaxDistinctColors; ++rank)
    ASSERT_TRUE(seen.insert(palette[static_cast<std::size_t>(order[rank])]).second) << rank;
  for (std::size_t rank = kMaxDistinctColors; rank < order.size(); ++rank)
    ASSERT_EQ(palette[static_cast<std::size_t>(order[rank])], distinctColor(rank)) << rank;
}

}  // namespace
}  // namespace vandrel
