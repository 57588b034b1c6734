#include "histogram/chart.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <ostream>
#include <string>

namespace vandrel {
namespace {

using Histogram = std::array<double, 256>;

struct BarCase {
  const char* name;
  double v;
  int h;
  int expected;
};
void PrintTo(const BarCase& c, std::ostream* os) { *os << c.name; }

class BarHeightTest : public testing::TestWithParam<BarCase> {};

TEST_P(BarHeightTest, RoundsTheExactProductHalvesToEven) {
  EXPECT_EQ(barHeight(GetParam().v, GetParam().h), GetParam().expected);
}

const BarCase kBarCases[] = {
    {"zero", 0.0, 200, 0},
    {"full", 1.0, 200, 200},
    {"half12_5_down_to_even", 0.0625, 200, 12},
    {"half37_5_up_to_even", 0.1875, 200, 38},
    {"below_one_half", 0.0024999, 200, 0},
    // The double nearest 0.0025 lies above it: its exact product is 0.50000000000000001, a
    // hair above the half, although the product rounded to double is exactly 0.5.
    {"double_0_0025_is_above_the_half", 0.0025, 200, 1},
    {"exactly_half_of_one", 0.5, 1, 0},
    {"one_and_a_half", 0.75, 2, 2},
    {"plain", 0.5, 200, 100},
    {"nan", std::numeric_limits<double>::quiet_NaN(), 200, 0},
    {"huge", 1e300, 200, kMaxBarHeight},
    {"negative_huge", -1e300, 200, -kMaxBarHeight},
};
INSTANTIATE_TEST_SUITE_P(Values, BarHeightTest, testing::ValuesIn(kBarCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A double v whose product with 200 rounds, in double arithmetic, to exactly k + 0.5 while the
// exact product lies on the side `above` of it; 0 when no such double is near (k + 0.5) / 200.
double nearHalf(int k, bool above) {
  const double half = k + 0.5;
  double v = half / 200;
  for (int i = 0; i < 8; ++i, v = std::nextafter(v, above ? 1.0 : 0.0)) {
    const long double exact = static_cast<long double>(v) * 200;  // 64-bit mantissa: exact
    if (v * 200 == half && (above ? exact > half : exact < half)) return v;
  }
  return 0;
}

TEST(BarHeight, ExactProductDecidesWhereTheDoubleProductIsAHalf) {
  int checked = 0;
  for (int k = 0; k < 200; ++k) {
    // Even k: half-to-even on the double product would give k, the exact product gives k+1.
    // Odd k: half-to-even would give k+1, the exact product lies below and gives k.
    const double v = nearHalf(k, k % 2 == 0);
    if (v == 0) continue;
    ++checked;
    EXPECT_EQ(barHeight(v, 200), k % 2 == 0 ? k + 1 : k) << "k=" << k << " v=" << v;
  }
  EXPECT_GT(checked, 20);
}

// The picture the chart must be, built from its parts: white, bars of the given heights,
// the two axis columns, ticks, and each label as the canvas font draws it on its own.
Raster expectedChart(int H, const std::array<int, 256>& heights) {
  Raster r(kChartWidth, H);
  for (int i = 0; i < 256; ++i)
    for (int y = H - heights[i]; y < H; ++y) r.setPixel(i, y, clBlack);
  for (int y = 0; y < H; ++y) r.setPixel(262, y, clBlack), r.setPixel(263, y, clBlack);
  const auto blit = [&r](int x0, int y0, const std::string& text) {
    Raster label(40, 30);
    Canvas c = label.canvas();
    c.font().size = 6;
    c.font().color = clBlack;
    c.TextOut(0, 0, text);
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x)
        if (label.pixel(x, y) == clBlack) r.setPixel(x0 + x, y0 + y, clBlack);
  };
  for (int t = 1; t <= 5; ++t) {
    const int y = H - static_cast<int>(std::lround(H * t / 5.0));
    char text[8];
    std::snprintf(text, sizeof text, "%3d", t * 20);
    blit(267, y, text);
    r.setPixel(264, y, clBlack), r.setPixel(265, y, clBlack);
  }
  blit(270, H - 15, "[%]");
  return r;
}

void expectSamePicture(const Raster& actual, const Raster& expected) {
  ASSERT_EQ(actual.width(), expected.width());
  ASSERT_EQ(actual.height(), expected.height());
  int differing = 0;
  for (int y = 0; y < actual.height(); ++y)
    for (int x = 0; x < actual.width(); ++x)
      if (actual.pixel(x, y) != expected.pixel(x, y) && ++differing <= 10)
        ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << std::hex << actual.pixel(x, y)
                      << ", expected " << expected.pixel(x, y);
  EXPECT_EQ(differing, 0);
}

class ChartTest : public testing::Test {
 protected:
  Histogram hist{};
  std::array<int, 256> heights{};
  void set(int bin, double v, int h) { hist[bin] = v, heights[bin] = h; }
};

TEST_F(ChartTest, DrawsBarsScaleTicksUnitAndAxisPixelForPixel) {
  set(10, 0.0625, 12);
  set(20, 0.1875, 38);
  set(30, 0.002, 0);  // not empty, but below half a pixel
  set(40, 0.5, 100);
  set(255, 1.0, 200);
  set(128, 0.0025, 1);
  Raster chart(kChartWidth, kChartHeight, RGB(12, 34, 56));  // not white: the fill must cover it
  drawHistogramChart(chart.canvas(), kChartHeight, hist);
  expectSamePicture(chart, expectedChart(kChartHeight, heights));

  // What the pixels above mean, spelled out.
  EXPECT_EQ(chart.pixel(10, 188), clBlack);
  EXPECT_EQ(chart.pixel(10, 187), clWhite);
  EXPECT_EQ(chart.pixel(255, 0), clBlack);
  for (int y = 0; y < kChartHeight; ++y) {
    ASSERT_EQ(chart.pixel(0, y), clWhite) << "bin 0 column";
    ASSERT_EQ(chart.pixel(30, y), clWhite);
    ASSERT_EQ(chart.pixel(262, y), clBlack);
    ASSERT_EQ(chart.pixel(263, y), clBlack);
    for (int x = 256; x <= 261; ++x) ASSERT_EQ(chart.pixel(x, y), clWhite);
    ASSERT_EQ(chart.pixel(266, y), clWhite);
    const bool tick = y % 40 == 0;  // 160, 120, 80, 40, 0
    ASSERT_EQ(chart.pixel(264, y), tick ? clBlack : clWhite) << y;
    ASSERT_EQ(chart.pixel(265, y), tick ? clBlack : clWhite) << y;
  }
  // Each label leaves ink in its own cell, right of x = 267.
  for (int top : {0, 40, 80, 120, 160, 185}) {
    bool ink = false;
    for (int y = top; y < top + 10; ++y)
      for (int x = 267; x < kChartWidth; ++x) ink = ink || chart.pixel(x, y) == clBlack;
    EXPECT_TRUE(ink) << "label at row " << top;
  }
}

TEST_F(ChartTest, LabelsAreThreeCharactersWideRightAligned) {
  Raster chart(kChartWidth, kChartHeight);
  drawHistogramChart(chart.canvas(), kChartHeight, hist);
  Canvas c = chart.canvas();  // the chart leaves its 6-point black font on the canvas
  EXPECT_EQ(c.font().size, 6);
  EXPECT_EQ(c.font().color, clBlack);
  // " 20" has a blank where "100" has its "1": the first digit column of the 20 label is
  // white, that of the 100 label is not.
  const int blank = c.TextWidth(" ");
  const auto inkIn = [&chart](int x0, int x1, int y0) {
    for (int y = y0; y < y0 + 10; ++y)
      for (int x = x0; x < x1; ++x)
        if (chart.pixel(x, y) == clBlack) return true;
    return false;
  };
  EXPECT_FALSE(inkIn(267, 267 + blank, 160));
  EXPECT_TRUE(inkIn(267, 267 + c.TextWidth("1"), 0));
}

TEST_F(ChartTest, SecondChartLeavesNoTraceOfTheFirst) {
  Histogram tall;
  tall.fill(1.0);
  tall[0] = 0;
  for (int i = 1; i < 256; ++i) set(i, 0.01, 2);  // flat: 2 pixels each
  Raster chart(kChartWidth, kChartHeight);
  drawHistogramChart(chart.canvas(), kChartHeight, tall);
  drawHistogramChart(chart.canvas(), kChartHeight, hist);
  expectSamePicture(chart, expectedChart(kChartHeight, heights));
}

TEST_F(ChartTest, OtherHeightsPlaceTicksAtRoundedFifths) {
  set(5, 1.0, 201);
  set(6, 0.5, 100);  // 100.5: to the even neighbour
  Raster chart(kChartWidth, 201);
  drawHistogramChart(chart.canvas(), 201, hist);
  expectSamePicture(chart, expectedChart(201, heights));
  for (int y : {161, 121, 80, 40, 0}) EXPECT_EQ(chart.pixel(264, y), clBlack) << y;
}

TEST_F(ChartTest, OneBitChartKeepsItsPictureAndLaterChartsLookTheSame) {
  set(50, 0.7, 140);
  Raster chart(kChartWidth, kChartHeight);
  drawHistogramChart(chart.canvas(), kChartHeight, hist);
  chart.setMonochrome();
  EXPECT_EQ(chart.palette()[0], clBlack);
  EXPECT_EQ(chart.palette()[1], clWhite);
  expectSamePicture(chart, expectedChart(kChartHeight, heights));

  Histogram other{};
  other[200] = 1.0;
  std::array<int, 256> otherHeights{};
  otherHeights[200] = 200;
  drawHistogramChart(chart.canvas(), kChartHeight, other);
  EXPECT_EQ(chart.format(), PixelFormat::Mono);
  expectSamePicture(chart, expectedChart(kChartHeight, otherHeights));
}

TEST(GreyStrip, ColumnsShowTheirGreyAndTheRestStaysWhite) {
  Raster strip(kStripWidth, kStripHeight);
  drawGreyStrip(strip.canvas());
  for (int k = 0; k < kStripHeight; ++k) {
    for (int j = 0; j < 256; ++j) ASSERT_EQ(strip.pixel(j, k), RGB(j, j, j)) << j << "," << k;
    for (int j = 256; j < kStripWidth; ++j) ASSERT_EQ(strip.pixel(j, k), clWhite) << j;
  }
}

}  // namespace
}  // namespace vandrel
