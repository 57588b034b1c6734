/*
 * Tests the core raster code. RGB packs red into the low byte, green into the middle byte and blue
 * into the high byte, cutting each to 8 bits. Negative system colours resolve through GetSysColor.
 * A Raster is a row-major grid that reads -1 and ignores writes outside it. setMonochrome maps
 * every pixel to the nearer of two palette entries, which come from the canvas font and brush
 * colours or default to black and white. fontPixelHeight turns points into pixels.
 */
#include "core/raster.h"

#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>

namespace vandrel {
namespace {

struct ColorCase {
  const char* name;
  int r, g, b;
  TColor expected;
};
// Lets gtest print a failing case by its name alone instead of dumping the struct's bytes.
void PrintTo(const ColorCase& c, std::ostream* os) { *os << c.name; }

class RgbTest : public testing::TestWithParam<ColorCase> {};

TEST_P(RgbTest, PacksComponentsAsBgrWithEightBitCut) {
  const ColorCase& c = GetParam();
  EXPECT_EQ(RGB(c.r, c.g, c.b), c.expected);
}

// Each component is cut to its low 8 bits before packing: 300 & 0xFF is 0x2C, -1 becomes 0xFF, and
// 256, 512, 257 become 0, 0, 1, so only blue survives as 0x010000.
const ColorCase kColorCases[] = {
    {"red", 255, 0, 0, 0x0000FF},         {"blue", 0, 0, 255, 0xFF0000},
    {"green", 0, 255, 0, 0x00FF00},       {"redCutTo8Bits", 300, 0, 0, 0x00002C},
    {"negativeCut", -1, 0, 0, 0x0000FF},  {"allCut", 256, 512, 257, 0x010000},
    {"grey137", 137, 137, 137, 0x898989},
};
// The case names become the test names, so each must be a valid, unique gtest identifier.
INSTANTIATE_TEST_SUITE_P(Colors, RgbTest, testing::ValuesIn(kColorCases),
                         [](const auto& info) { return std::string(info.param.name); });

// 0x010203 has red 3 in the low byte, green 2 and blue 1, and bandByte reads the same low byte as
// redOf.
TEST(Color, BandByteIsTheRedComponent) {
  EXPECT_EQ(bandByte(0x010203), 3);
  EXPECT_EQ(bandByte(RGB(200, 10, 10)), 200);
  EXPECT_EQ(redOf(0x010203), 3);
  EXPECT_EQ(greenOf(0x010203), 2);
  EXPECT_EQ(blueOf(0x010203), 1);
}

// System colours are negative so they cannot clash with packed RGB values. An index GetSysColor
// does not know, such as 200, gives black, and resolveColor passes a plain colour through
// unchanged.
TEST(Color, SystemColoursResolveToTheClassicScheme) {
  EXPECT_LT(clWindowText, 0);
  EXPECT_EQ(GetSysColor(COLOR_WINDOWTEXT), clBlack);
  EXPECT_EQ(GetSysColor(COLOR_WINDOW), clWhite);
  EXPECT_EQ(GetSysColor(COLOR_BTNFACE), 0xC0C0C0);
  EXPECT_EQ(GetSysColor(COLOR_MENU), 0xC0C0C0);
  EXPECT_EQ(GetSysColor(COLOR_GRAYTEXT), 0x808080);
  EXPECT_EQ(GetSysColor(COLOR_HIGHLIGHT), RGB(0, 0, 128));
  EXPECT_EQ(GetSysColor(200), clBlack);
  EXPECT_EQ(resolveColor(clBtnFace), 0xC0C0C0);
  EXPECT_EQ(resolveColor(0x123456), 0x123456);
}

// RGB(1, 2, 3) is stored as 0x030201. A raster built without a fill colour is white, and one with
// a zero dimension holds no pixels.
TEST(Raster, NewRasterIsFilledAndEmptyRasterHasNoPixels) {
  Raster r(3, 2, RGB(1, 2, 3));
  EXPECT_EQ(r.width(), 3);
  EXPECT_EQ(r.height(), 2);
  EXPECT_EQ(r.format(), PixelFormat::TrueColor);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(r.pixel(x, y), 0x030201);
  EXPECT_EQ(Raster(2, 2).pixel(1, 1), clWhite);
  Raster empty;
  EXPECT_TRUE(empty.empty());
  EXPECT_EQ(empty.pixel(0, 0), -1);
  empty.setPixel(0, 0, clBlack);  // nothing to write, nothing happens
  EXPECT_TRUE(Raster(0, 5).empty());
}

// Negative sizes and sizes whose pixel count overflows a 32-bit int both throw std::length_error
// instead of allocating.
TEST(Raster, RefusesNegativeAndOversizedDimensions) {
  EXPECT_THROW(Raster(-1, 1), std::length_error);
  EXPECT_THROW(Raster(1, -1), std::length_error);
  // 65536 x 32769 is just above 2^31 pixels.
  EXPECT_THROW(Raster(65536, 32769), std::length_error);
}

TEST(Raster, PixelsOutsideReadMinusOneAndIgnoreWrites) {
  Raster r(4, 3, clBlack);
  // The last pair puts both coordinates at the int limits, and they must still count as outside.
  for (auto [x, y] : {std::pair{-1, 0}, {0, -1}, {4, 0}, {0, 3}, {INT32_MIN, INT32_MAX}}) {
    EXPECT_EQ(r.pixel(x, y), -1) << x << "," << y;
    r.setPixel(x, y, clWhite);
  }
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(r.pixel(x, y), clBlack);
}

TEST(Raster, PixelOrderIsRowMajorFromTheTop) {
  Raster r(3, 2, clBlack);
  r.setPixel(2, 1, 0x123456);
  // Pixel (2, 1) of a 3-wide raster lies at index 1 * 3 + 2 = 5 in data(), and at index 2 of
  // row(1).
  EXPECT_EQ(r.data()[1 * 3 + 2], 0x123456u);
  EXPECT_EQ(r.row(1)[2], 0x123456u);
}

// The raster stores the resolved RGB value, not the negative system colour code.
TEST(Raster, SystemColourIsWrittenAsItsValue) {
  Raster r(1, 1);
  r.setPixel(0, 0, clBtnFace);
  EXPECT_EQ(r.pixel(0, 0), 0xC0C0C0);
  r.setPixel(0, 0, clWindowText);
  EXPECT_EQ(r.pixel(0, 0), clBlack);
}

// With no canvas colours set, the palette is black then white. RGB(40, 40, 40) maps to black and
// RGB(200, 200, 200) to white.
TEST(Raster, MonochromeOfANeverDrawnRasterIsBlackAndWhite) {
  Raster r(4, 1, clWhite);
  r.setPixel(0, 0, clBlack);
  r.setPixel(1, 0, RGB(40, 40, 40));     // nearer black
  r.setPixel(2, 0, RGB(200, 200, 200));  // nearer white
  r.setMonochrome();
  EXPECT_EQ(r.format(), PixelFormat::Mono);
  EXPECT_EQ(r.palette()[0], clBlack);
  EXPECT_EQ(r.palette()[1], clWhite);
  EXPECT_EQ(r.pixel(0, 0), clBlack);
  EXPECT_EQ(r.pixel(1, 0), clBlack);
  EXPECT_EQ(r.pixel(2, 0), clWhite);
  EXPECT_EQ(r.pixel(3, 0), clWhite);
}

// The font colour becomes palette entry 0 and the brush colour entry 1. After the conversion,
// setPixel and storedColor keep snapping to the nearer entry, so RGB(0, 0, 100) is stored as the
// font's RGB(0, 0, 200).
TEST(Raster, MonochromeTakesFontAndBrushColoursAndKeepsDrawingInThem) {
  Raster r(4, 1, RGB(0, 0, 200));
  Canvas c = r.canvas();
  c.font().color = RGB(0, 0, 200);     // entry 0
  c.brush().color = RGB(255, 255, 0);  // entry 1
  r.setPixel(1, 0, RGB(255, 255, 0));
  r.setPixel(2, 0, RGB(250, 240, 10));  // near the brush colour
  r.setPixel(3, 0, RGB(10, 0, 180));    // near the font colour
  r.setMonochrome();
  EXPECT_EQ(r.palette()[0], RGB(0, 0, 200));
  EXPECT_EQ(r.palette()[1], RGB(255, 255, 0));
  EXPECT_EQ(r.pixel(0, 0), RGB(0, 0, 200));
  EXPECT_EQ(r.pixel(1, 0), RGB(255, 255, 0));
  EXPECT_EQ(r.pixel(2, 0), RGB(255, 255, 0));
  EXPECT_EQ(r.pixel(3, 0), RGB(0, 0, 200));
  // Drawing afterwards maps to the nearer palette colour.
  r.setPixel(0, 0, RGB(255, 200, 0));
  EXPECT_EQ(r.pixel(0, 0), RGB(255, 255, 0));
  EXPECT_EQ(r.storedColor(RGB(0, 0, 100)), static_cast<std::uint32_t>(RGB(0, 0, 200)));
}

// System colours on the font and brush are resolved before they enter the palette.
TEST(Raster, MonochromeResolvesSystemColours) {
  Raster r(1, 1, 0xC0C0C0);
  r.canvas().brush().color = clBtnFace;
  r.canvas().font().color = clWindowText;
  r.setMonochrome();
  EXPECT_EQ(r.palette()[0], clBlack);
  EXPECT_EQ(r.palette()[1], 0xC0C0C0);
  EXPECT_EQ(r.pixel(0, 0), 0xC0C0C0);
}

// setFormat only relabels the raster and replaces its palette, so the red pixel stays red.
// Returning to TrueColor stores exact colours again.
TEST(Raster, SetFormatMarksWithoutChangingPixels) {
  Raster r(2, 1, clBlack);
  r.setPixel(1, 0, RGB(255, 0, 0));
  r.setFormat(PixelFormat::Mono, {RGB(255, 0, 0), clBlack});
  EXPECT_EQ(r.format(), PixelFormat::Mono);
  EXPECT_EQ(r.palette()[0], RGB(255, 0, 0));
  EXPECT_EQ(r.pixel(1, 0), RGB(255, 0, 0));
  r.setFormat(PixelFormat::TrueColor);
  r.setPixel(0, 0, RGB(1, 2, 3));
  EXPECT_EQ(r.pixel(0, 0), RGB(1, 2, 3));
}

// Rounds points * ppi / 72: 8 * 96 / 72 = 10.67 gives 11, and 10 * 120 / 72 = 16.67 gives 17.
TEST(FontPixelHeight, PointsTimesPpiOver72Rounded) {
  EXPECT_EQ(fontPixelHeight(6, 96), 8);
  EXPECT_EQ(fontPixelHeight(8, 96), 11);  // 10.67
  EXPECT_EQ(fontPixelHeight(9, 96), 12);
  EXPECT_EQ(fontPixelHeight(3, 60), 3);  // 2.5, half away from zero
  EXPECT_EQ(fontPixelHeight(10, 120), 17);
  EXPECT_EQ(screenPixelsPerInch(), 96);
}

}  // namespace
}  // namespace vandrel
