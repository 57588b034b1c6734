/*
 * Checks ImagePicture, a control whose raster is made only when it is first needed. The first
 * canvas() makes a white raster of the control's size at that moment, and later size changes leave
 * that raster alone. bitmap() on a control that was never drawn gives an empty raster, which then
 * stays the picture, so later drawing has nothing to land on. newRaster swaps in a fresh white
 * raster with its own drawing state.
 */
#include "core/image_control.h"

#include <gtest/gtest.h>

#include "core/bmp.h"

namespace vandrel {
namespace {

// Used to check that a newly made raster starts fully white.
bool allWhite(const Raster& r) {
  for (int y = 0; y < r.height(); ++y)
    for (int x = 0; x < r.width(); ++x)
      if (r.pixel(x, y) != clWhite) return false;
  return true;
}

TEST(ImagePicture, FirstCanvasRequestTakesTheCurrentSizeAndLaterResizesDoNot) {
  ImagePicture image(105, 105);
  EXPECT_FALSE(image.hasPicture());
  image.setSize(640, 480);
  Canvas c = image.canvas();
  ASSERT_TRUE(image.hasPicture());
  EXPECT_EQ(image.picture()->width(), 640);
  EXPECT_EQ(image.picture()->height(), 480);
  EXPECT_TRUE(allWhite(*image.picture()));

  c.SetPixel(10, 10, clBlack);
  // The control is resized after drawing, but the second canvas() returns a view of the same 640 x
  // 480 raster, which still holds the black pixel.
  image.setSize(320, 200);
  Canvas again = image.canvas();
  EXPECT_EQ(&again.raster(), &c.raster());
  EXPECT_EQ(image.picture()->width(), 640);
  EXPECT_EQ(image.picture()->height(), 480);
  EXPECT_EQ(again.Pixel(10, 10), clBlack);
}

TEST(ImagePicture, BitmapOfANeverDrawnControlIsEmptyAndStaysSo) {
  ImagePicture image(290, 200);
  Raster& bitmap = image.bitmap();
  EXPECT_TRUE(bitmap.empty());
  EXPECT_TRUE(encodeBmp(bitmap).empty()) << "saved as a file of length 0";
  EXPECT_EQ(bitmap.width(), 0);
  EXPECT_EQ(bitmap.height(), 0);

  // The empty raster from bitmap() is now the picture, so canvas() does not make a new one, and
  // the drawing below changes nothing.
  Canvas c = image.canvas();  // rule 1 no longer applies
  c.FillRect(0, 0, 290, 200);
  c.SetPixel(1, 1, clBlack);
  c.MoveTo(0, 0);
  c.LineTo(10, 10);
  EXPECT_TRUE(image.picture()->empty());
}

TEST(ImagePicture, BitmapOfADrawnControlIsItsRaster) {
  ImagePicture image(3, 2);
  image.canvas().SetPixel(2, 1, clBlack);
  EXPECT_EQ(image.bitmap().pixel(2, 1), clBlack);
  EXPECT_EQ(&image.bitmap(), image.picture());
}

TEST(ImagePicture, NewRasterReplacesThePictureWithAFreshWhiteOne) {
  ImagePicture image(10, 10);
  Canvas c = image.canvas();
  c.SetPixel(0, 0, clBlack);
  c.brush().color = clBlack;
  Raster& r = image.newRaster(4, 3);
  EXPECT_EQ(r.width(), 4);
  EXPECT_EQ(r.height(), 3);
  EXPECT_TRUE(allWhite(r));
  EXPECT_EQ(image.canvas().brush().color, clWhite);  // a new raster, a new drawing state
  EXPECT_EQ(image.width(), 10);                      // the control keeps its size

  // The negative width throws std::length_error, and the 4 x 3 raster is kept.
  EXPECT_THROW(image.newRaster(-1, 3), std::length_error);
  EXPECT_EQ(image.picture()->width(), 4);  // a refused size leaves the picture
}

// With a zero size, the first canvas() makes an empty picture, and SetPixel on it has no effect.
TEST(ImagePicture, EmptyControlGivesAnEmptyPictureOnCanvasRequest) {
  ImagePicture image(0, 0);
  Canvas c = image.canvas();
  c.SetPixel(0, 0, clBlack);
  EXPECT_TRUE(image.picture()->empty());
}

}  // namespace
}  // namespace vandrel
