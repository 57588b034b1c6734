/*
 * Tests composing three chosen bands into a colour raster, whether returned by combinedRgb, drawn
 * by CombineRgb onto a canvas or listed by RgbMap, and the refusals that come before any pixel is
 * written. Bands come from makeLayers or randomLayers, and pixelsOf flattens a raster so results
 * compare as vectors. The refusal tests require that compositeRefusal's message is the very text
 * of the thrown EProductRefused, and that a refused draw leaves its target untouched.
 */
#include <gtest/gtest.h>

#include <vector>

#include "products/products.h"
#include "scene.h"

namespace vandrel {
namespace {

using test::makeLayers;
using test::randomLayers;

// Reads y outer and x inner, so entry y * width + x lines up with the row-major layout of a band's
// Pixels.
std::vector<TColor> pixelsOf(const Raster& r) {
  std::vector<TColor> out;
  for (int y = 0; y < r.height(); ++y)
    for (int x = 0; x < r.width(); ++x) out.push_back(r.pixel(x, y));
  return out;
}

TEST(CombineRgb, PacksRedGreenBlueBytes) {
  const LS_layers8 set = makeLayers(1, 1, {{10}, {20}, {30}});
  const Raster r = combinedRgb(set, 0, 1, 2);
  ASSERT_EQ(r.width(), 1);
  // Red 10 is the lowest byte (0x0A), green 20 the middle one (0x14) and blue 30 the highest
  // (0x1E).
  EXPECT_EQ(r.pixel(0, 0), 0x1E140A);
  EXPECT_EQ(r.pixel(0, 0), 1971210);
}

TEST(CombineRgb, OneBandThriceIsGrey) {
  const LS_layers8 set = randomLayers(2, 7, 5, 255, 0.1, 3);
  const Raster r = combinedRgb(set, 1, 1, 1);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) {
      // Band pixels are stored row by row, here 7 to a row.
      const int v = set[1].Pixels[static_cast<std::size_t>(y) * 7 + x];
      EXPECT_EQ(r.pixel(x, y), RGB(v, v, v)) << x << "," << y;
    }
}

TEST(CombineRgb, SwappingRedAndBlueSwapsComponents) {
  const LS_layers8 set = randomLayers(3, 5, 4, 255, 0.0, 4);
  const std::vector<TColor> a = pixelsOf(combinedRgb(set, 0, 1, 2));
  const std::vector<TColor> b = pixelsOf(combinedRgb(set, 2, 1, 0));
  ASSERT_EQ(a.size(), b.size());
  // Choosing bands 2, 1, 0 instead of 0, 1, 2 must give each pixel with its red and blue
  // components exchanged and green unchanged.
  for (std::size_t k = 0; k < a.size(); ++k)
    EXPECT_EQ(b[k], RGB(blueOf(a[k]), greenOf(a[k]), redOf(a[k])));
}

TEST(CombineRgb, RgbMapHoldsTheCompositeColours) {
  const LS_layers8 set = randomLayers(4, 9, 6, 255, 0.2, 5);
  const std::vector<TColor> composite = pixelsOf(combinedRgb(set, 3, 0, 2));
  const BigVector<TColor> map = RgbMap(set, 3, 0, 2);
  // RgbMap lists the composite's colours in the same row-by-row order that pixelsOf reads them.
  EXPECT_EQ(std::vector<TColor>(map.begin(), map.end()), composite);
}

// The target is drawn row by row over its own width; rows past the band's pixels keep what
// they held, so a bigger target never makes the composite read outside a band.
TEST(CombineRgb, ClipsToTargetAndBand) {
  const LS_layers8 set = makeLayers(2, 2, {{1, 2, 3, 4}});
  Raster big(3, 3, clWhite);
  // With target rows 3 wide, the four band levels fill the first row and the first pixel of the
  // second; the other five pixels stay white.
  CombineRgb(set, 0, 0, 0, big.canvas());
  EXPECT_EQ(pixelsOf(big),
            (std::vector<TColor>{RGB(1, 1, 1), RGB(2, 2, 2), RGB(3, 3, 3), RGB(4, 4, 4), clWhite,
                                 clWhite, clWhite, clWhite, clWhite}));
  Raster small(1, 1, clWhite);
  CombineRgb(set, 0, 0, 0, small.canvas());
  EXPECT_EQ(small.pixel(0, 0), RGB(1, 1, 1));
}

struct ChoiceCase {
  const char* name;
  int red, green, blue;
  std::string message;
};

class RefusedChoice : public testing::TestWithParam<ChoiceCase> {};

// Three bands of 2 x 2 and a fourth of 4 x 1 (as many pixels, other shape).
LS_layers8 mixedSet() {
  // Every band holds the same four levels, so only the fourth's width and height differ from the
  // rest.
  LS_layers8 set = makeLayers(2, 2, {{1, 2, 3, 4}, {1, 2, 3, 4}, {1, 2, 3, 4}, {1, 2, 3, 4}});
  set[3].Width = 4;
  set[3].Height = 1;
  return set;
}

TEST_P(RefusedChoice, IsRefusedByEveryProductWithOneMessage) {
  const ChoiceCase& c = GetParam();
  const LS_layers8 set = mixedSet();
  // value_or("") turns an absent refusal into an empty string, which no case expects, so a missing
  // refusal fails the comparison.
  EXPECT_EQ(compositeRefusal(set, c.red, c.green, c.blue).value_or(""), c.message);
  // The classification uses every band, so it reports the mismatched fourth band even when the
  // chosen bands are in order.
  EXPECT_EQ(classificationRefusal(set, c.red, c.green, c.blue).value_or(""),
            "The bands differ in size: b1.bmp is 2 x 2 pixels, b4.bmp is 4 x 1 pixels.");
  Raster target(2, 2, clWhite);
  EXPECT_THROW(CombineRgb(set, c.red, c.green, c.blue, target.canvas()), EProductRefused);
  EXPECT_THROW(RgbMap(set, c.red, c.green, c.blue), EProductRefused);
  try {
    combinedRgb(set, c.red, c.green, c.blue);
    ADD_FAILURE() << "not refused";
  } catch (const EProductRefused& e) {
    EXPECT_EQ(e.what(), c.message);
  }
  EXPECT_EQ(pixelsOf(target), std::vector<TColor>(4, clWhite));
}

// Choices are zero-based while messages count from one: index 4 is "number 5" and 1000 is "number
// 1001".
const ChoiceCase kRefused[] = {
    {"NoChoice", -1, 1, 2, "No band is chosen for red."},
    {"PastTheEnd", 0, 4, 2,
     "The band chosen for green (number 5) is not loaded: 4 bands are loaded."},
    {"FarPastTheEnd", 0, 1, 1000,
     "The band chosen for blue (number 1001) is not loaded: 4 bands are loaded."},
    {"OtherShape", 0, 3, 2,
     "The bands differ in size: b1.bmp is 2 x 2 pixels, b4.bmp is 4 x 1 pixels."},
};
INSTANTIATE_TEST_SUITE_P(Composite, RefusedChoice, testing::ValuesIn(kRefused),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CombineRgb, ChosenBandsMayDifferFromUnchosenOnes) {
  // Only the chosen bands must agree: 0, 1, 2 are all 2 x 2, and band 3 chosen three times agrees
  // with itself.
  EXPECT_EQ(compositeRefusal(mixedSet(), 0, 1, 2), std::nullopt);
  EXPECT_EQ(compositeRefusal(mixedSet(), 3, 3, 3), std::nullopt);
}

TEST(CombineRgb, RefusesAnEmptySetAndBrokenLayers) {
  EXPECT_EQ(compositeRefusal(LS_layers8(), 0, 0, 0).value_or(""), "No bands are loaded.");
  LS_layers8 set = makeLayers(2, 2, {{1, 2, 3}});
  EXPECT_EQ(compositeRefusal(set, 0, 0, 0).value_or(""),
            "The band b1.bmp does not hold 2 x 2 pixels.");
  set[0].Width = 0;
  EXPECT_EQ(compositeRefusal(set, 0, 0, 0).value_or(""), "The band b1.bmp holds no pixels.");
}

// Bands whose results would not fit a BMP file are refused before their pixels are even
// looked at: such a scene would otherwise be composed and classified, and fail at the save.
TEST(CombineRgb, RefusesBandsTooLargeToSave) {
  LS_layers8 set = makeLayers(1, 1, {{1}, {1}});
  // Band 1 keeps its single pixel, yet the size refusal comes first, before any pixel count is
  // checked.
  set[1].Width = set[1].Height = 46340;
  const std::string tooLarge =
      "The bands are too large to save: a BMP file of 46340 x 46340 pixels would exceed 4 GiB.";
  EXPECT_EQ(compositeRefusal(set, 1, 1, 1).value_or(""), tooLarge);
  // Band 0 alone is still 1 x 1, so choosing only it is accepted.
  EXPECT_EQ(compositeRefusal(set, 0, 0, 0), std::nullopt);
  set[0].Width = set[0].Height = 46340;
  EXPECT_EQ(classificationRefusal(set).value_or(""), tooLarge);
  set[0].Width = set[1].Width = 65536;
  // At this size the save fits, so the check goes on to the pixel count and refuses the chosen
  // band b2.bmp for holding a single pixel.
  set[0].Height = set[1].Height = 21845;  // the last size that fits
  EXPECT_EQ(compositeRefusal(set, 1, 1, 1).value_or(""),
            "The band b2.bmp does not hold 65536 x 21845 pixels.");
}

}  // namespace
}  // namespace vandrel
