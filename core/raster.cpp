#include "core/raster.h"

#include <algorithm>
#include <atomic>
#include <stdexcept>

namespace vandrel {

namespace {

std::atomic<int> g_screenPpi{96};

// Squared distance of two colours in RGB space.
int distance2(TColor a, TColor b) {
  const int dr = redOf(a) - redOf(b), dg = greenOf(a) - greenOf(b), db = blueOf(a) - blueOf(b);
  return dr * dr + dg * dg + db * db;
}

// The palette colour a colour becomes in a one-bit raster. An exact match wins (entry 1, the
// background, first); any other colour takes the nearer entry, entry 0 on a tie.
std::uint32_t nearerEntry(TColor c, const std::array<TColor, 2>& palette) {
  if (c == palette[1]) return static_cast<std::uint32_t>(palette[1]);
  if (c == palette[0]) return static_cast<std::uint32_t>(palette[0]);
  const bool one = distance2(c, palette[1]) < distance2(c, palette[0]);
  return static_cast<std::uint32_t>(palette[one ? 1 : 0]);
}

}  // namespace

int screenPixelsPerInch() { return g_screenPpi.load(std::memory_order_relaxed); }

void setScreenPixelsPerInch(int ppi) {
  g_screenPpi.store(std::max(ppi, 1), std::memory_order_relaxed);
}

int fontPixelHeight(int points, int ppi) {
  // points x ppi / 72, halves away from zero.
  const std::int64_t n = std::int64_t{points} * ppi;
  const std::int64_t m = (2 * (n < 0 ? -n : n) + 72) / 144;
  return static_cast<int>(n < 0 ? -m : m);
}

Raster::Raster(int width, int height, TColor fill) {
  if (width < 0 || height < 0 ||
      static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > kMaxPixels)
    throw std::length_error("raster size out of range");
  m_width = width;
  m_height = height;
  m_pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height),
                  storedColor(fill));
}

TColor Raster::pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= m_width || y >= m_height) return -1;
  return static_cast<TColor>(row(y)[x]);
}

void Raster::setPixel(int x, int y, TColor c) {
  if (x < 0 || y < 0 || x >= m_width || y >= m_height) return;
  row(y)[x] = storedColor(c);
}

std::uint32_t Raster::storedColor(TColor c) const {
  const TColor r = resolveColor(c) & 0xFFFFFF;
  if (m_format == PixelFormat::Mono) return nearerEntry(r, m_palette);
  return static_cast<std::uint32_t>(r);
}

void Raster::setMonochrome() {
  // A new canvas holds the default font (window text, black) and brush (white), so a raster
  // never drawn on gets the palette black / white.
  m_palette = {resolveColor(m_font.color) & 0xFFFFFF, resolveColor(m_brush.color) & 0xFFFFFF};
  m_format = PixelFormat::Mono;
  // Rasters hold few distinct colours: remember the last mapping.
  std::uint32_t lastIn = 0, lastOut = nearerEntry(0, m_palette);
  for (std::uint32_t& p : m_pixels) {
    if (p != lastIn) {
      lastIn = p;
      lastOut = nearerEntry(static_cast<TColor>(p), m_palette);
    }
    p = lastOut;
  }
}

void Raster::setFormat(PixelFormat f, std::array<TColor, 2> palette) {
  m_format = f;
  m_palette = {resolveColor(palette[0]) & 0xFFFFFF, resolveColor(palette[1]) & 0xFFFFFF};
}

}  // namespace vandrel
