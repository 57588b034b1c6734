#include "products/class_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "products/class_colors.h"
#include "scene.h"

namespace vandrel {
namespace {

using test::makeLayers;

Classification classesOf(std::vector<std::int32_t> map, std::int32_t count) {
  Classification c;
  c.ClassMap.assign(map.begin(), map.end());
  c.count = count;
  return c;
}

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
                         {ClassTableBand{&raw, 2e-5, -0.1}, ClassTableBand{}});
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
            "class,pixels,percent,area_m2,area_ha,b1.bmp_min,b1.bmp_max,b1.bmp_mean,"
            "\"band \"\"2\"\", near IR_min\",\"band \"\"2\"\", near IR_max\","
            "\"band \"\"2\"\", near IR_mean\"\r\n"
            "1,3,75.000000,2436.75,0.2437,10,30,16.6667,5,5,5.0000\r\n"
            "2,1,25.000000,812.25,0.0812,200,200,200.0000,7,7,7.0000\r\n");
}

TEST_F(SmallTable, CsvLeavesAreasEmptyWithoutGeoreferencing) {
  const ClassTable table(classes, layers, false);
  const std::string csv = classesCsv(table);
  EXPECT_NE(csv.find("\r\n2,1,25.000000,,,200,200,200.0000,7,7,7.0000\r\n"), std::string::npos)
      << csv;
}

TEST(ClassTable, RefusesAClassMapOfAnotherSize) {
  const LS_layers8 layers = makeLayers(2, 1, {{1, 2}});
  EXPECT_THROW(ClassTable(classesOf({1, 2, 0}, 2), layers, false), EProductRefused);
}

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

}  // namespace
}  // namespace vandrel
