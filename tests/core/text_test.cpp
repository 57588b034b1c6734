/*
 * Tests text drawing on a Canvas. TextOut fills a TextWidth by TextHeight cell at the given point
 * with the brush colour, unless the brush is clear. It draws glyphs only in the font colour, with
 * no blended shades, and moves the pen to the cell's right edge. Other tests cover point-size
 * scaling, clipping at the raster edges, non-ASCII bytes, bold and underline, and face names
 * mapped to font files. A FontDirOverride makes the VANDREL_FONT_DIR folder the only place fonts
 * are searched, and the old setting is restored afterwards.
 */
#include "core/text.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

namespace vandrel {
namespace {

// Collects every distinct colour in the raster, so a test can assert that no anti-aliased
// in-between shades were drawn.
std::set<TColor> colorsOf(const Raster& r) {
  std::set<TColor> s;
  for (int y = 0; y < r.height(); ++y)
    for (int x = 0; x < r.width(); ++x) s.insert(r.pixel(x, y));
  return s;
}

// Bounding box of the pixels of colour `c`: {left, top, right, bottom}, right/bottom inclusive.
std::array<int, 4> boxOf(const Raster& r, TColor c) {
  // The box starts inverted, with left at the width and right at -1. If the colour never appears,
  // right stays -1, and the monochrome test checks for that.
  std::array<int, 4> box{r.width(), r.height(), -1, -1};
  for (int y = 0; y < r.height(); ++y)
    for (int x = 0; x < r.width(); ++x)
      if (r.pixel(x, y) == c)
        box = {std::min(box[0], x), std::min(box[1], y), std::max(box[2], x), std::max(box[3], y)};
  return box;
}

// Exactly three colours, background, brush and font, means the glyph edges are not blended.
TEST(Text, DrawsOnlyFontAndBrushColoursInsideTheCell) {
  Raster r(80, 30, RGB(0, 128, 0));
  Canvas c = r.canvas();
  c.brush().color = RGB(255, 255, 0);
  c.font().color = RGB(0, 0, 255);
  c.font().size = 8;
  c.TextOut(5, 4, "Agx 100%");
  const int w = c.TextWidth("Agx 100%");
  const int h = c.TextHeight("Agx 100%");
  EXPECT_EQ(colorsOf(r), (std::set<TColor>{RGB(0, 128, 0), RGB(255, 255, 0), RGB(0, 0, 255)}));
  // The brush fills exactly the cell from (5, 4) to (5 + w - 1, 4 + h - 1), and the ink must stay
  // within it.
  EXPECT_EQ(boxOf(r, RGB(255, 255, 0)), (std::array<int, 4>{5, 4, 5 + w - 1, 4 + h - 1}));
  const auto ink = boxOf(r, RGB(0, 0, 255));
  EXPECT_GE(ink[0], 5);
  EXPECT_GE(ink[1], 4);
  EXPECT_LE(ink[2], 5 + w - 1);
  EXPECT_LE(ink[3], 4 + h - 1);
  // The pen advances by the text width and keeps its y.
  EXPECT_EQ(c.penPos().x, 5 + w);
  EXPECT_EQ(c.penPos().y, 4);
}

// With bsClear, no brush colour is painted and the background shows between the glyphs.
TEST(Text, ClearBrushLeavesTheBackground) {
  Raster r(40, 20, RGB(9, 9, 9));
  Canvas c = r.canvas();
  c.brush().style = Brush::bsClear;
  c.font().color = clWhite;
  c.TextOut(2, 2, "Hi");
  EXPECT_EQ(colorsOf(r), (std::set<TColor>{RGB(9, 9, 9), clWhite}));
}

TEST(Text, HeightFollowsThePointSize) {
  Raster r(1, 1);
  Canvas c = r.canvas();
  c.font().size = 6;  // 8 pixels at 96 per inch
  const int small = c.TextHeight("X");
  c.font().size = 12;  // 16 pixels
  const int large = c.TextHeight("X");
  // The bounds allow the face's line spacing above the 8 and 16 pixels that fontPixelHeight gives.
  EXPECT_GE(small, 8);
  EXPECT_LE(small, 11);
  EXPECT_GE(large, 16);
  EXPECT_LE(large, 21);
  EXPECT_GT(c.TextWidth("XXXX"), 0);
  EXPECT_EQ(c.TextWidth(""), 0);

  // A capital at 6 points is about 6 pixels of ink: far from a larger or smaller face.
  Raster cap(20, 20);
  Canvas cc = cap.canvas();
  cc.font().size = 6;
  cc.font().color = clBlack;
  cc.TextOut(0, 0, "H");
  const auto box = boxOf(cap, clBlack);
  // Measures the ink height of a capital H drawn at 6 points.
  EXPECT_GE(box[3] - box[1] + 1, 5);
  EXPECT_LE(box[3] - box[1] + 1, 7);
}

TEST(Text, BlackOnWhiteTextSurvivesTheOneBitConversion) {
  Raster r(60, 16);
  Canvas c = r.canvas();
  c.font().color = clBlack;
  c.TextOut(1, 1, "[%] 80");
  // The copy keeps the pre-conversion pixels for a pixel-by-pixel comparison.
  const Raster before = r;
  // Black and white are both palette entries, so the conversion must leave every pixel as it was.
  r.setMonochrome();
  EXPECT_EQ(r.palette()[0], clBlack);
  EXPECT_EQ(r.palette()[1], clWhite);
  for (int y = 0; y < r.height(); ++y)
    for (int x = 0; x < r.width(); ++x) ASSERT_EQ(r.pixel(x, y), before.pixel(x, y));
  EXPECT_NE(boxOf(r, clBlack)[2], -1);
}

TEST(Text, ClippedAtTheRasterEdgesAndNonAsciiTextDraws) {
  Raster r(10, 6);
  Canvas c = r.canvas();
  c.font().color = clBlack;
  c.brush().color = RGB(1, 1, 1);
  // Drawn at (-7, -5), so only cell pixels with x < w - 7 and y < h - 5 fall inside the raster.
  c.TextOut(-7, -5, "WWWW");
  // The cell's part inside the raster is filled, nothing outside it.
  const int w = c.TextWidth("WWWW"), h = c.TextHeight("WWWW");
  // At least one row of the cell must reach into the raster for the check below to mean anything.
  ASSERT_GT(h, 5);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 10; ++x)
      EXPECT_EQ(r.pixel(x, y) != clWhite, x < w - 7 && y < h - 5) << x << "," << y;
  c.TextOut(8, 4, "M\xC3\xA9tres \xE9");  // UTF-8 and a stray Windows-1252 byte
  EXPECT_NE(r.pixel(8, 4), clWhite);
  EXPECT_GT(c.TextWidth("\xC3\xA9"), 0);
  // The two-byte UTF-8 é and the single stray byte must measure the same width.
  EXPECT_EQ(c.TextWidth("\xC3\xA9"), c.TextWidth("\xE9"));
}

TEST(Text, BoldAndUnderline) {
  Font plain;
  plain.size = 10;
  Font bold = plain;
  bold.bold = true;
  // Bold picks a different font file and is never narrower.
  EXPECT_NE(fontFileFor(plain), fontFileFor(bold));
  EXPECT_GE(textWidth(bold, "mmmm"), textWidth(plain, "mmmm"));

  Raster r(40, 20);
  Canvas c = r.canvas();
  c.font().color = clBlack;
  c.font().underline = true;
  c.TextOut(0, 0, "__ii");
  const int w = c.TextWidth("__ii");
  // Some row of the cell is black from its first column to its last.
  bool full = false;
  // With underline set, some row within the cell must be black across the whole text width.
  for (int y = 0; y < c.TextHeight("x") && !full; ++y) {
    full = true;
    for (int x = 0; x < w; ++x) full = full && r.pixel(x, y) == clBlack;
  }
  EXPECT_TRUE(full);
}

// The default face maps to a file without Mono in its name, and Courier New to a monospaced one.
// In that face, narrow and wide letters have equal widths.
TEST(Text, FaceNamesMapToFamilies) {
  Font sans;
  Font mono;
  mono.name = "Courier New";
  const std::string sansFile = std::filesystem::path(fontFileFor(sans)).filename().string();
  const std::string monoFile = std::filesystem::path(fontFileFor(mono)).filename().string();
  EXPECT_EQ(sansFile.find("Mono"), std::string::npos) << sansFile;
  EXPECT_NE(monoFile.find("Mono"), std::string::npos) << monoFile;
  EXPECT_EQ(textWidth(mono, "iiii"), textWidth(mono, "MMMM"));
  EXPECT_LT(textWidth(sans, "iiii"), textWidth(sans, "MMMM"));
}

// Points VANDREL_FONT_DIR at a fresh folder for the life of the object.
class FontDirOverride {
 public:
  // The folder name carries the process id, so test processes running side by side get separate
  // folders.
  FontDirOverride()
      : m_dir(std::filesystem::temp_directory_path() /
              ("vandrel-fonts-" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(m_dir);
    if (const char* old = std::getenv("VANDREL_FONT_DIR")) m_saved = old;
    ::setenv("VANDREL_FONT_DIR", m_dir.c_str(), 1);
  }
  // Restores the saved value, or removes the variable if it was unset, then deletes the folder and
  // its contents.
  ~FontDirOverride() {
    if (m_saved)
      ::setenv("VANDREL_FONT_DIR", m_saved->c_str(), 1);
    else
      ::unsetenv("VANDREL_FONT_DIR");
    std::filesystem::remove_all(m_dir);
  }
  const std::filesystem::path& dir() const { return m_dir; }

 private:
  std::filesystem::path m_dir;
  std::optional<std::string> m_saved;
};

// An empty override folder must make drawing fail with a FontError that names the face, MS Sans
// Serif, and the folder that was searched.
TEST(Text, FontFolderOverrideIsSearchedAlone) {
  const std::string system = fontFileFor(Font{});
  Raster r(10, 10);
  {
    FontDirOverride empty;
    try {
      r.canvas().TextOut(0, 0, "x");
      ADD_FAILURE() << "drew text without a font";
    } catch (const FontError& e) {
      EXPECT_NE(std::string(e.what()).find("MS Sans Serif"), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(empty.dir().string()), std::string::npos) << e.what();
    }
  }
  {
    FontDirOverride own;
    // The font copy sits in a subfolder, so the lookup must search below the override folder.
    std::filesystem::create_directories(own.dir() / "sub");
    const auto copy = own.dir() / "sub" / std::filesystem::path(system).filename();
    std::filesystem::copy_file(system, copy);
    EXPECT_EQ(fontFileFor(Font{}), copy.string());
    EXPECT_GT(r.canvas().TextWidth("x"), 0);
  }
  // Once the override is destroyed, the lookup returns the system font file again.
  EXPECT_EQ(fontFileFor(Font{}), system);
}

}  // namespace
}  // namespace vandrel
