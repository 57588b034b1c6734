/*
 * Checks the zoom arithmetic and the reduced-copy pyramid without any widget: stepping a scale
 * along a ladder of powers of the square root of two, choosing the scroll offset that keeps an
 * anchored page point in place, fitting an image into a box, mapping device offsets to image
 * pixels, and averaging each pyramid level from the one above. Table cases run as gtest
 * value-parameterised suites whose rows are named by their name field, and the pyramid levels are
 * compared against a plain per-channel mean written here.
 */
#include "viewer/zoom.h"

#include <gtest/gtest.h>

#include <cmath>

#include "viewer/pyramid.h"

using namespace vandrel;
using namespace vandrel::viewer;

namespace {

// One zoom step on the ladder; two steps make an octave, as the TwoStepsIsAnOctave row expects.
const double kRoot2 = std::sqrt(2.0);

struct StepCase {
  const char* name;
  double scale;
  int steps;
  double expected;
};

// gtest calls this to print a failing parameter, so a failure reads as "1.2 by 1" rather than raw
// bytes.
void PrintTo(const StepCase& c, std::ostream* os) { *os << c.scale << " by " << c.steps; }

class SteppedScaleTest : public testing::TestWithParam<StepCase> {};

// A scale between rungs moves to the nearest rung in the asked direction rather than being
// multiplied: 1.2 goes in to the square root of two and out to 1, and 0.3 goes out to 0.25.
TEST_P(SteppedScaleTest, LandsOnTheLadder) {
  EXPECT_NEAR(steppedScale(GetParam().scale, GetParam().steps), GetParam().expected, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Zoom, SteppedScaleTest,
                         testing::ValuesIn(std::vector<StepCase>{
                             {"InFromOne", 1, 1, kRoot2},
                             {"OutFromOne", 1, -1, 1 / kRoot2},
                             {"TwoStepsIsAnOctave", 1, 2, 2},
                             {"BackFromRootTwo", kRoot2, -1, 1},
                             {"FromBetweenRungsIn", 1.2, 1, kRoot2},
                             {"FromBetweenRungsOut", 1.2, -1, 1},
                             {"FromAFitScaleOut", 0.3, -1, 0.25},
                             {"StopsAtTheLargest", kMaxScale, 1, kMaxScale},
                             {"StopsAtTheSmallest", kMinScale, -3, kMinScale}}),
                         [](const auto& info) { return std::string(info.param.name); });

struct AnchorCase {
  const char* name;
  int scroll, anchor;
  double oldScale, newScale;
  int content, box;
  int expected;
};

void PrintTo(const AnchorCase& c, std::ostream* os) { *os << c.name; }

class ScrollAfterZoomTest : public testing::TestWithParam<AnchorCase> {};

TEST_P(ScrollAfterZoomTest, KeepsThePointUnderTheAnchor) {
  const AnchorCase& c = GetParam();
  // InAboutTheCursor: page point (100 + 50) / 1 = 150 lies under the anchor, and at scale 2 it
  // sits at 300, so the scroll becomes 300 - 50 = 250.
  const int scroll = scrollAfterZoom(c.scroll, c.anchor, c.oldScale, c.newScale, c.content, c.box);
  EXPECT_EQ(scroll, c.expected);
  // A clamped result cannot keep the point in place. For ContentShorterThanBox, content - box is
  // -200, so only 0 counts as clamped there.
  const bool clamped = scroll == 0 || scroll == c.content - c.box;
  if (!clamped) {
    // The page point under the anchor moves by less than one device pixel.
    const double before = (c.scroll + c.anchor) / c.oldScale;
    const double after = (scroll + c.anchor) / c.newScale;
    // Rounding the scroll to a whole device pixel moves the point by at most half a device pixel,
    // which is 0.5 / newScale page pixels.
    EXPECT_LE(std::abs(after - before), 0.5 / c.newScale);
  }
}

INSTANTIATE_TEST_SUITE_P(Zoom, ScrollAfterZoomTest,
                         testing::ValuesIn(std::vector<AnchorCase>{
                             {"TopLeftStays", 0, 0, 1, 2, 2000, 500, 0},
                             {"InAboutTheCursor", 100, 50, 1, 2, 2000, 500, 250},
                             {"OutAboutTheCursor", 250, 50, 2, 1, 1000, 500, 100},
                             {"BetweenRungs", 7, 3, 1, kRoot2, 2000, 500, 11},
                             {"DeepIn", 1000, 300, 1, 32, 100000, 600, 41300},
                             {"FarOut", 41300, 300, 32, 1, 4000, 600, 1000},
                             {"ClampedAtTheStart", 0, 10, 1, 0.5, 2000, 500, 0},
                             {"ClampedAtTheEnd", 900, 400, 1, 2, 2000, 500, 1500},
                             {"ContentShorterThanBox", 40, 100, 1, 0.25, 300, 500, 0}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Zoom, FitScaleFitsTheWholeImageAndStaysInRange) {
  // The scale is the smaller of the width and height ratios: 100 x 400 in 500 x 200 gives 5 and
  // 0.5, so 0.5. A zero size gives 1, and results are clamped to kMinScale and kMaxScale.
  EXPECT_DOUBLE_EQ(fitScale(1000, 500, 500, 500), 0.5);
  EXPECT_DOUBLE_EQ(fitScale(100, 400, 500, 200), 0.5);
  EXPECT_DOUBLE_EQ(fitScale(10, 10, 500, 300), 30);
  EXPECT_DOUBLE_EQ(fitScale(1, 1, 1000, 1000), kMaxScale);
  EXPECT_DOUBLE_EQ(fitScale(70000, 10, 100, 100), kMinScale);
  EXPECT_DOUBLE_EQ(fitScale(0, 5, 100, 100), 1);
  EXPECT_DOUBLE_EQ(fitScale(5, 5, 0, 100), 1);
  // A fitted 7,500 x 7,800 scene is no larger than its box.
  const double s = fitScale(7500, 7800, 800, 600);
  // scaledLength rounds up, so the fitted scale must leave the rounded lengths inside the box.
  EXPECT_LE(scaledLength(7500, s), 800);
  EXPECT_LE(scaledLength(7800, s), 600);
}

TEST(Zoom, PixelAtMapsDeviceOffsetsToImagePixels) {
  // pixelAt divides the offset by the scale and clamps it to 0 .. length - 1: offset 10 at 1:1
  // over 10 pixels gives 9, -3 gives 0, and 3 at 0.5 gives 6.
  EXPECT_EQ(pixelAt(0, 1, 10), 0);
  EXPECT_EQ(pixelAt(9, 1, 10), 9);
  EXPECT_EQ(pixelAt(10, 1, 10), 9);
  EXPECT_EQ(pixelAt(-3, 1, 10), 0);
  EXPECT_EQ(pixelAt(7, 2, 10), 3);
  EXPECT_EQ(pixelAt(8, 2, 10), 4);
  EXPECT_EQ(pixelAt(3, 0.5, 100), 6);
  EXPECT_EQ(pixelAt(2, kRoot2, 100), 1);
  // Lengths round up while positions do not: 3 times root two is 4.24 and gives 5, 52.5 gives 53,
  // and position 14.14 gives 14.
  EXPECT_EQ(scaledLength(105, 1), 105);
  EXPECT_EQ(scaledLength(105, 0.5), 53);
  EXPECT_EQ(scaledLength(3, kRoot2), 5);
  EXPECT_EQ(scaledPosition(10, kRoot2), 14);
}

// Per-channel mean of the up-to-four pixels a reduced pixel stands for, written plainly.
TColor referenceMean(const Raster& r, int x, int y) {
  // For an odd width or height the last column or row is reused, so an edge pixel counts twice in
  // its mean.
  const int x1 = std::min(2 * x + 1, r.width() - 1), y1 = std::min(2 * y + 1, r.height() - 1);
  const TColor p[4] = {r.pixel(2 * x, 2 * y), r.pixel(x1, 2 * y), r.pixel(2 * x, y1),
                       r.pixel(x1, y1)};
  TColor out = 0;
  for (int shift : {0, 8, 16}) {
    int sum = 0;
    for (TColor c : p) sum += (c >> shift) & 0xFF;
    // (sum + 2) / 4 rounds half up, one byte at shifts 0, 8 and 16, and the top byte stays zero.
    out |= static_cast<TColor>(((sum + 2) / 4) << shift);
  }
  return out;
}

TEST(Pyramid, EachLevelAveragesTwoByTwoPerChannel) {
  // Odd width and height, channels that round up and down, and saturated values.
  Raster r(5, 3, clBlack);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x)
      r.setPixel(x, y, RGB(x * 61 + y * 7, 255 - x * 3 - y, (x + y) % 2 ? 255 : x));
  const Pyramid pyramid(r);
  // Each level halves with rounding up: 5 x 3, then 3 x 2, 2 x 1 and 1 x 1.
  ASSERT_EQ(pyramid.reducedLevels(), 3);  // 3 x 2, 2 x 1, 1 x 1
  const PyramidLevel& one = pyramid.level(1);
  ASSERT_EQ(one.width, 3);
  ASSERT_EQ(one.height, 2);
  for (int y = 0; y < one.height; ++y)
    for (int x = 0; x < one.width; ++x)
      EXPECT_EQ(one.row(y)[x], referenceMean(r, x, y)) << x << "," << y;
  EXPECT_EQ(pyramid.level(2).width, 2);
  EXPECT_EQ(pyramid.level(2).height, 1);
  EXPECT_EQ(pyramid.level(3).pixels.size(), 1u);

  // Known answers: 1, 1, 2, 2 rounds up to 2; 1, 1, 1, 2 rounds down to 1.
  Raster q(2, 2, RGB(1, 1, 1));
  q.setPixel(1, 0, RGB(2, 1, 1));
  q.setPixel(1, 1, RGB(2, 2, 1));
  // Red sums to 1 + 2 + 1 + 2 = 6, giving 2, green to 5, giving 1, and blue to 4, giving 1.
  EXPECT_EQ(Pyramid(q).level(1).pixels[0], RGB(2, 1, 1));
}

TEST(Pyramid, LevelForAScaleHasAtLeastOnePixelPerDevicePixel) {
  // 100 x 60 halves to 50 x 30, 25 x 15, 13 x 8, 7 x 4, 4 x 2, 2 x 1 and 1 x 1.
  const Pyramid pyramid(Raster(100, 60));  // 7 reduced levels down to 1 x 1
  ASSERT_EQ(pyramid.reducedLevels(), 7);
  // levelFor takes the deepest level whose own scale 2^-l is still at least the asked scale, and
  // never goes past the last level. So 0.75 stays at 0 because level 1 would be 0.5, 0.4 takes
  // level 1, and 1/1024 stops at 7.
  EXPECT_EQ(pyramid.levelFor(1), 0);
  EXPECT_EQ(pyramid.levelFor(0.75), 0);
  EXPECT_EQ(pyramid.levelFor(0.5), 1);
  EXPECT_EQ(pyramid.levelFor(0.4), 1);
  EXPECT_EQ(pyramid.levelFor(0.25), 2);
  EXPECT_EQ(pyramid.levelFor(1.0 / 64), 6);
  EXPECT_EQ(pyramid.levelFor(1.0 / 1024), 7);
  // An empty or single-pixel raster has nothing to halve.
  EXPECT_EQ(Pyramid(Raster()).reducedLevels(), 0);
  EXPECT_EQ(Pyramid(Raster(1, 1)).reducedLevels(), 0);
}

}  // namespace
