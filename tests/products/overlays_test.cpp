/*
 * Checks the three class images drawn from a class map. drawClassMap writes each class number's
 * low 24 bits as a colour. drawOrOverlay writes class | rgb and drawAndOverlay writes class & rgb,
 * pixel by pixel. Drawing fills the target row by row and stops where the source ends. An optional
 * check is called between rows, and if it throws, the drawing stops there.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "products/products.h"

namespace vandrel {
namespace {

// The pixel of interest's class and RGB colour, then the colour each of the three images must give
// it.
struct OverlayCase {
  const char* name;
  std::int32_t cls;
  TColor rgb;
  TColor classMap, orOverlay, andOverlay;
};

// Worked example: RGB(200, 100, 50) is 0x3264C8. OR with class 3 gives 0x3264CB, and AND gives 0
// because 0xC8 & 3 is 0.
const OverlayCase kOverlays[] = {
    {"Class3OverRgb200_100_50", 3, RGB(200, 100, 50), 3, 0x3264CB, 0},
    {"Class300OverYellow", 300, RGB(255, 255, 0), 0x00012C, 0x00FFFF, 0x00012C},
    {"Class0", 0, RGB(1, 2, 3), 0, RGB(1, 2, 3), 0},
    // Class numbers keep their low 24 bits as colours.
    {"Class2Pow24Plus5", (1 << 24) + 5, RGB(255, 0, 1), 5, RGB(255, 0, 1), 5},
    {"ClassAbove2Pow24", 0x7F123456, 0xFFFFFF, 0x123456, 0xFFFFFF, 0x123456},
};

class Overlay : public testing::TestWithParam<OverlayCase> {};

TEST_P(Overlay, DrawsClassMapOrAndAnd) {
  const OverlayCase& c = GetParam();
  // One pixel of interest between two others, in a 3 x 1 scene.
  const std::vector<std::int32_t> classMap{1, c.cls, 2};
  const std::vector<TColor> rgb{RGB(0, 0, 0), c.rgb, RGB(255, 255, 255)};
  // White targets make any pixel left undrawn visible.
  Raster map(3, 1, clWhite), ored(3, 1, clWhite), anded(3, 1, clWhite);
  drawClassMap(classMap, map.canvas());
  drawOrOverlay(classMap, rgb, ored.canvas());
  drawAndOverlay(classMap, rgb, anded.canvas());
  EXPECT_EQ(map.pixel(1, 0), c.classMap);
  EXPECT_EQ(ored.pixel(1, 0), c.orOverlay);
  EXPECT_EQ(anded.pixel(1, 0), c.andOverlay);
  // The neighbours check both operations against the extremes: 2 OR white stays white, and 2 AND
  // white is 2.
  EXPECT_EQ(map.pixel(0, 0), 1);
  EXPECT_EQ(ored.pixel(2, 0), clWhite);
  EXPECT_EQ(anded.pixel(2, 0), 2);
}

INSTANTIATE_TEST_SUITE_P(Products, Overlay, testing::ValuesIn(kOverlays),
                         [](const auto& info) { return std::string(info.param.name); });

// Five classes on a 2 x 3 target: index 3 lands at (1, 1) and index 4 at (0, 2). The sixth pixel
// has no source value and stays white.
TEST(Overlay, FollowsTheTargetsRowsAndStopsAtTheSource) {
  const std::vector<std::int32_t> classMap{1, 2, 3, 4, 5};
  Raster target(2, 3, clWhite);
  drawClassMap(classMap, target.canvas());
  EXPECT_EQ(target.pixel(0, 0), 1);
  EXPECT_EQ(target.pixel(1, 1), 4);
  EXPECT_EQ(target.pixel(0, 2), 5);
  EXPECT_EQ(target.pixel(1, 2), clWhite);
}

// A check that throws stops each image within a few hundred rows of the call that threw.
TEST(Overlay, CheckStopsTheDrawingBetweenRows) {
  constexpr int kWidth = 3, kHeight = 1000;
  const std::vector<std::int32_t> classMap(kWidth * kHeight, 7);
  const std::vector<TColor> rgb(classMap.size(), RGB(1, 2, 3));
  struct Stop {};
  const std::function<void(Canvas)> images[] = {
      [&](Canvas c) {
        int calls = 0;
        // The counter makes the second check throw, after the first has let drawing go on.
        drawClassMap(classMap, c, [&] { if (++calls == 2) throw Stop{}; });
      },
      [&](Canvas c) {
        int calls = 0;
        drawOrOverlay(classMap, rgb, c, [&] { if (++calls == 2) throw Stop{}; });
      },
      [&](Canvas c) {
        int calls = 0;
        drawAndOverlay(classMap, rgb, c, [&] { if (++calls == 2) throw Stop{}; });
      }};
  for (const auto& draw : images) {
    Raster target(kWidth, kHeight, clWhite);
    EXPECT_THROW(draw(target.canvas()), Stop);
    // Drawn up to the second check, nothing after it.
    EXPECT_NE(target.pixel(0, 0), clWhite);
    // These pins mean rows 0 to 255 are drawn and rows from 256 on are untouched, so changing how
    // often the drawing checks changes these rows.
    EXPECT_NE(target.pixel(kWidth - 1, 255), clWhite);
    EXPECT_EQ(target.pixel(0, 256), clWhite);
    EXPECT_EQ(target.pixel(0, kHeight - 1), clWhite);
  }
}

TEST(Overlay, RefusesSourcesOfDifferentLength) {
  const std::vector<std::int32_t> classMap{1, 2};
  // One colour for two classes; the class map alone has no second source, so it is not checked
  // here.
  const std::vector<TColor> rgb{1};
  Raster target(2, 1, clWhite);
  EXPECT_THROW(drawOrOverlay(classMap, rgb, target.canvas()), std::invalid_argument);
  EXPECT_THROW(drawAndOverlay(classMap, rgb, target.canvas()), std::invalid_argument);
}

}  // namespace
}  // namespace vandrel
