/*
 * Checks the drawing view that a raster hands out: its default drawing state, how rectangles and
 * lines are clipped and where they stop, how system colours become RGB, drawing on a raster turned
 * to one bit, and the one-bit BMP written from it. Drawing state lives in the raster, so any
 * number of views from canvas() see the same brush, pen and pen position. The helper inked turns a
 * raster into the set of its non-white points. Most tests compare that set with the exact set they
 * expect, so drawing order and overdraw do not matter.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <set>
#include <utility>

#include "core/bmp.h"
#include "core/raster.h"

namespace vandrel {
namespace {

using Points = std::set<std::pair<int, int>>;

// The pixels of `r` that are not white.
Points inked(const Raster& r) {
  // Points are (x, y) pairs in a std::set. A pixel drawn in white is not counted, and a pixel
  // drawn twice is counted once.
  Points p;
  for (int y = 0; y < r.height(); ++y)
    for (int x = 0; x < r.width(); ++x)
      if (r.pixel(x, y) != clWhite) p.insert({x, y});
  return p;
}

// A new 1 x 1 raster is enough here, because only the state of the view is read and nothing is
// drawn.
TEST(Canvas, NewCanvasHasTheDefaultDrawingState) {
  Raster r(1, 1);
  Canvas c = r.canvas();
  EXPECT_EQ(c.brush().color, clWhite);
  EXPECT_EQ(c.brush().style, Brush::bsSolid);
  EXPECT_EQ(c.pen().color, clBlack);
  EXPECT_EQ(c.pen().width, 1);
  EXPECT_EQ(c.font().name, "MS Sans Serif");
  EXPECT_EQ(c.font().size, 8);
  EXPECT_EQ(c.font().color, clWindowText);
  EXPECT_EQ(c.penPos().x, 0);
  EXPECT_EQ(c.penPos().y, 0);
}

// Each r.canvas() call makes a fresh view, yet the brush colour and pen position set through one
// view are read back through the next.
TEST(Canvas, StateBelongsToTheRasterNotTheView) {
  Raster r(1, 1);
  r.canvas().brush().color = RGB(1, 2, 3);
  r.canvas().MoveTo(5, 6);
  EXPECT_EQ(r.canvas().brush().color, RGB(1, 2, 3));
  EXPECT_EQ(r.canvas().penPos().x, 5);
}

// right and bottom are exclusive, like the end point of LineTo.
struct FillCase {
  const char* name;
  int left, top, right, bottom;
  Points expected;  // on a 4 x 3 raster
};
void PrintTo(const FillCase& c, std::ostream* os) { *os << c.name; }

class FillRectTest : public testing::TestWithParam<FillCase> {};

// Example "inner": (1, 1, 3, 2) covers x in [1, 3) and y in [1, 2), so only (1, 1) and (2, 1) are
// inked.
TEST_P(FillRectTest, FillsHalfOpenRectangleClipped) {
  const FillCase& f = GetParam();
  Raster r(4, 3);
  Canvas c = r.canvas();
  c.brush().color = clBlack;
  c.FillRect(f.left, f.top, f.right, f.bottom);
  EXPECT_EQ(inked(r), f.expected);
}

// All twelve pixels of the 4 x 3 raster, which is what a rectangle clipped on every side fills.
Points allOf4x3() {
  Points p;
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) p.insert({x, y});
  return p;
}

// "emptyWidth" has left == right and "reversed" has right < left; both paint nothing rather than
// being swapped. "outside" starts at x = 4, one past the last column.
const FillCase kFillCases[] = {
    {"inner", 1, 1, 3, 2, {{1, 1}, {2, 1}}},
    {"wholeRows", 0, 1, 4, 3, {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {0, 2}, {1, 2}, {2, 2}, {3, 2}}},
    {"clippedEverySide", -5, -5, 100, 100, allOf4x3()},
    {"emptyWidth", 2, 0, 2, 3, {}},
    {"reversed", 3, 2, 1, 0, {}},
    {"outside", 4, 0, 9, 3, {}},
    {"lastPixel", 3, 2, 4, 3, {{3, 2}}},
};
// The generator names each instance by its case, so a failure reads as e.g.
// Rects/FillRectTest.FillsHalfOpenRectangleClipped/inner.
INSTANTIATE_TEST_SUITE_P(Rects, FillRectTest, testing::ValuesIn(kFillCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The clear brush leaves the raster white even though its colour is black. The solid clBtnFace
// fill is then stored as 0xC0C0C0, so FillRect resolves the system colour before it writes.
TEST(Canvas, FillRectWithClearBrushPaintsNothingAndResolvesSystemColours) {
  Raster r(2, 2);
  Canvas c = r.canvas();
  c.brush().color = clBlack;
  c.brush().style = Brush::bsClear;
  c.FillRect(0, 0, 2, 2);
  EXPECT_TRUE(inked(r).empty());
  c.brush().style = Brush::bsSolid;
  c.brush().color = clBtnFace;
  c.FillRect(0, 0, 2, 2);
  EXPECT_EQ(r.pixel(1, 1), 0xC0C0C0);
}

struct LineCase {
  const char* name;
  int x0, y0, x1, y1;
  Points expected;  // on an 8 x 8 raster
};
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class LineTest : public testing::TestWithParam<LineCase> {};

// The end pixel is left white, yet the pen position still moves onto it.
TEST_P(LineTest, DrawsUpToButNotIncludingTheEndPoint) {
  const LineCase& l = GetParam();
  Raster r(8, 8);
  Canvas c = r.canvas();
  c.MoveTo(l.x0, l.y0);
  c.LineTo(l.x1, l.y1);
  EXPECT_EQ(inked(r), l.expected);
  EXPECT_EQ(c.penPos().x, l.x1);
  EXPECT_EQ(c.penPos().y, l.y1);
}

// "shallow" runs (0, 0) to (4, 2): four steps in x and one step in y halfway, giving (0, 0), (1,
// 0), (2, 1), (3, 1). "extreme_coordinates" spans the whole int range, so the difference of its
// ends does not fit in an int, and the expected pixels are still the raster's main diagonal.
const LineCase kLineCases[] = {
    {"vertical_up", 2, 7, 2, 4, {{2, 7}, {2, 6}, {2, 5}}},
    {"vertical_down", 2, 0, 2, 3, {{2, 0}, {2, 1}, {2, 2}}},
    {"horizontal_left", 5, 1, 2, 1, {{5, 1}, {4, 1}, {3, 1}}},
    {"diagonal", 0, 0, 3, 3, {{0, 0}, {1, 1}, {2, 2}}},
    {"diagonal_back", 3, 3, 0, 0, {{3, 3}, {2, 2}, {1, 1}}},
    {"shallow", 0, 0, 4, 2, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
    {"steep", 0, 0, 1, 4, {{0, 0}, {0, 1}, {0, 2}, {1, 3}}},
    {"single_point", 3, 3, 3, 3, {}},
    {"one_step", 3, 3, 4, 3, {{3, 3}}},
    {"clipped_from_far_left", -1000000000, 2, 3, 2, {{0, 2}, {1, 2}, {2, 2}}},
    {"clipped_through",
     4,
     -100,
     4,
     100,
     {{4, 0}, {4, 1}, {4, 2}, {4, 3}, {4, 4}, {4, 5}, {4, 6}, {4, 7}}},
    {"entirely_outside", -5, -5, -1, 20, {}},
    {"extreme_coordinates",
     INT32_MIN,
     INT32_MIN,
     INT32_MAX,
     INT32_MAX,
     {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}}},
};
INSTANTIATE_TEST_SUITE_P(Lines, LineTest, testing::ValuesIn(kLineCases),
                         [](const auto& info) { return std::string(info.param.name); });

// From y = 199 down to y = 150 the pixels drawn are 199 to 151, which is 49 pixels; row 150 is the
// end point and stays white.
TEST(Canvas, LineFrom199To150ColoursExactly49Pixels) {
  Raster r(1, 200);
  Canvas c = r.canvas();
  c.MoveTo(0, 199);
  c.LineTo(0, 150);
  Points expected;
  for (int y = 151; y <= 199; ++y) expected.insert({0, y});
  EXPECT_EQ(inked(r), expected);
}

// The first line leaves (3, 0) undrawn, and the second line starts there and draws it, so the
// corner has no gap. Its own end (3, 2) is left out.
TEST(Canvas, ConsecutiveLinesShareNoGapAndWidePenCoversItsSquare) {
  Raster r(8, 8);
  Canvas c = r.canvas();
  c.MoveTo(0, 0);
  c.LineTo(3, 0);
  c.LineTo(3, 2);
  EXPECT_EQ(inked(r), (Points{{0, 0}, {1, 0}, {2, 0}, {3, 0}, {3, 1}}));

  // A width-3 pen paints a 3 x 3 square centred on each drawn point. The points (2, 4) and (3, 4)
  // together cover x 1 to 4 and y 3 to 5.
  Raster w(8, 8);
  Canvas cw = w.canvas();
  cw.pen().width = 3;
  cw.MoveTo(2, 4);
  cw.LineTo(4, 4);
  Points expected;
  for (int x = 1; x <= 4; ++x)
    for (int y = 3; y <= 5; ++y) expected.insert({x, y});
  EXPECT_EQ(inked(w), expected);
}

// (2, 0) is the line's end and stays white. Pixel(3, 0) lies outside the 3 x 1 raster and gives
// -1.
TEST(Canvas, SetPixelAndLinesUseResolvedColours) {
  Raster r(3, 1);
  Canvas c = r.canvas();
  c.SetPixel(0, 0, clGrayText);
  c.pen().color = clHighlight;
  c.MoveTo(1, 0);
  c.LineTo(2, 0);
  EXPECT_EQ(c.Pixel(0, 0), 0x808080);
  EXPECT_EQ(c.Pixel(1, 0), RGB(0, 0, 128));
  EXPECT_EQ(c.Pixel(2, 0), clWhite);
  EXPECT_EQ(c.Pixel(3, 0), -1);
}

TEST(Canvas, OneBitRasterKeepsDrawingInItsTwoColours) {
  Raster r(4, 4);
  Canvas c = r.canvas();
  c.pen().color = clBlack;
  c.MoveTo(0, 0);
  c.LineTo(4, 4);
  // The diagonal is drawn before the conversion and survives it, because black and white already
  // map to the two colours.
  r.setMonochrome();
  const Points before = inked(r);
  EXPECT_EQ(before, (Points{{0, 0}, {1, 1}, {2, 2}, {3, 3}}));
  // After setMonochrome, later drawing is mapped too. The pale fill wipes the diagonal to white,
  // and the dark red line is stored as black along row 3, from x = 0 to x = 3.
  c.brush().color = RGB(230, 230, 230);  // pale grey: stored as white
  c.FillRect(0, 0, 4, 4);
  c.pen().color = RGB(60, 0, 0);  // dark red: stored as black
  c.MoveTo(0, 3);
  c.LineTo(4, 3);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      EXPECT_EQ(r.pixel(x, y), y == 3 ? clBlack : clWhite) << x << "," << y;
}

// The picture is drawn only in black on white, so turning it to one bit should lose nothing.
// TextOut at y = -2 is partly clipped at the top.
TEST(Canvas, BlackOnWhiteDrawingSavedAtOneBitKeepsItsPicture) {
  Raster r(13, 7);  // 13 columns: a row of two bytes, padded to four
  Canvas c = r.canvas();
  c.font().color = clBlack;
  c.MoveTo(0, 6);
  c.LineTo(13, 0);
  c.TextOut(2, -2, "%");
  c.SetPixel(12, 6, clBlack);
  const Raster before = r;
  r.setMonochrome();

  // Byte 28 is the bit count of the 40-byte info header, which follows the 14-byte file header.
  // The two-entry colour table sits at bytes 54 to 61, black then white.
  const std::vector<std::uint8_t> file = encodeBmp(r);
  ASSERT_GE(file.size(), 62u);
  EXPECT_EQ(file[28], 1) << "bits per pixel";
  const std::vector<std::uint8_t> table(file.begin() + 54, file.begin() + 62);
  EXPECT_EQ(table, (std::vector<std::uint8_t>{0, 0, 0, 0, 255, 255, 255, 0}));
  const Raster back = decodeBmp(file);
  ASSERT_EQ(back.width(), 13);
  ASSERT_EQ(back.height(), 7);
  EXPECT_EQ(inked(back), inked(before));
  EXPECT_FALSE(inked(back).empty());
}

}  // namespace
}  // namespace vandrel
