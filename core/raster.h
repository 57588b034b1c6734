#pragma once
// The raster every pixel of the program passes through, and its drawing surface.
//
// Pixel (0, 0) is the top-left corner; x grows to the right, y downwards. Pixels are stored
// row-major from the top row down, one 32-bit colour value (0x00BBGGRR, never negative) each.
// A raster is either true colour (every colour value stored exactly) or, after
// setMonochrome(), one bit per pixel: then every stored value is one of its two palette
// colours and drawing maps any other colour to the nearer of the two.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/color.h"

namespace vandrel {

enum class PixelFormat { TrueColor, Mono };

struct Brush {
  enum Style { bsSolid, bsClear };
  TColor color = clWhite;
  Style style = bsSolid;
};

struct Pen {
  TColor color = clBlack;
  int width = 1;
};

struct Font {
  std::string name = "MS Sans Serif";  // any comparable sans-serif face serves
  int size = 8;                        // points; see fontPixelHeight()
  TColor color = clWindowText;
  bool bold = false;
  bool underline = false;
};

// Screen pixels per inch used to turn points into pixels (96 unless the program sets it).
int screenPixelsPerInch();
void setScreenPixelsPerInch(int ppi);
// Character height in pixels of a font of `points`: points x ppi / 72, rounded to nearest.
int fontPixelHeight(int points, int ppi = screenPixelsPerInch());

class Raster;

// The drawing surface of a raster: a light view that can be copied freely; it stays valid as
// long as its raster lives and is not moved. Drawing outside the raster is clipped.
class Canvas {
 public:
  explicit Canvas(Raster& raster) : m_raster(&raster) {}

  Brush& brush();
  Pen& pen();
  Font& font();
  struct Point {
    int x = 0, y = 0;
  };
  Point penPos() const;

  // Every pixel with left <= x < right and top <= y < bottom takes the brush colour.
  void FillRect(int left, int top, int right, int bottom);
  void MoveTo(int x, int y);
  // A line in the pen colour from the pen position up to (x, y), the end point not drawn.
  void LineTo(int x, int y);
  // Text in the canvas font and font colour with its cell's top-left at (x, y); with a solid
  // brush the cells are filled with the brush colour first. Pen moves to (x + width, y).
  void TextOut(int x, int y, std::string_view text);
  int TextWidth(std::string_view text);
  int TextHeight(std::string_view text);
  void SetPixel(int x, int y, TColor c);
  TColor Pixel(int x, int y) const;

  Raster& raster() { return *m_raster; }

 private:
  Raster* m_raster;
};

class Raster {
 public:
  // Largest raster accepted anywhere: 2^31 pixels.
  static constexpr std::uint64_t kMaxPixels = std::uint64_t{1} << 31;

  Raster() = default;
  // A true-colour raster filled with `fill`. Throws std::length_error when width x height is
  // negative or above kMaxPixels.
  Raster(int width, int height, TColor fill = clWhite);

  int width() const { return m_width; }
  int height() const { return m_height; }
  bool empty() const { return m_width == 0 || m_height == 0; }
  PixelFormat format() const { return m_format; }
  // The two colours of a one-bit raster: entry 0 and entry 1.
  const std::array<TColor, 2>& palette() const { return m_palette; }

  // The colour of pixel (x, y); -1 (no colour) outside the raster.
  TColor pixel(int x, int y) const;
  // Writes pixel (x, y) (a negative value: its system colour); outside nothing happens.
  void setPixel(int x, int y, TColor c);

  // Row y as width() stored colour values. Writing through it must keep the format's rule:
  // non-negative values, and only palette colours in a one-bit raster.
  std::uint32_t* row(int y) { return m_pixels.data() + static_cast<std::size_t>(y) * m_width; }
  const std::uint32_t* row(int y) const {
    return m_pixels.data() + static_cast<std::size_t>(y) * m_width;
  }
  std::uint32_t* data() { return m_pixels.data(); }
  const std::uint32_t* data() const { return m_pixels.data(); }

  // Converts in place to one bit per pixel: entry 0 is the canvas font colour, entry 1 the
  // canvas brush colour. Pixels of the brush colour become entry 1, of the font colour entry
  // 0, any other colour the nearer entry.
  void setMonochrome();
  // Turns a one-bit raster back into (or marks a raster as) the given format without
  // changing pixel values; used by the BMP reader for one-bit files.
  void setFormat(PixelFormat f, std::array<TColor, 2> palette = {clBlack, clWhite});

  Canvas canvas() { return Canvas(*this); }

  // The colour a pixel of this raster stores when `c` is written: system colours resolved,
  // and in a one-bit raster the nearer palette colour.
  std::uint32_t storedColor(TColor c) const;

 private:
  friend class Canvas;
  int m_width = 0, m_height = 0;
  std::vector<std::uint32_t> m_pixels;
  PixelFormat m_format = PixelFormat::TrueColor;
  std::array<TColor, 2> m_palette{clBlack, clWhite};
  Brush m_brush;
  Pen m_pen;
  Font m_font;
  Canvas::Point m_penPos;
};

}  // namespace vandrel
