#include <algorithm>
#include <cstdlib>

#include "core/raster.h"
#include "core/text.h"

namespace vandrel {

Brush& Canvas::brush() { return m_raster->m_brush; }
Pen& Canvas::pen() { return m_raster->m_pen; }
Font& Canvas::font() { return m_raster->m_font; }
Canvas::Point Canvas::penPos() const { return m_raster->m_penPos; }

void Canvas::FillRect(int left, int top, int right, int bottom) {
  Raster& r = *m_raster;
  if (r.m_brush.style == Brush::bsClear) return;  // a hollow brush paints nothing
  left = std::max(left, 0), top = std::max(top, 0);
  right = std::min(right, r.m_width), bottom = std::min(bottom, r.m_height);
  if (left >= right || top >= bottom) return;
  const std::uint32_t c = r.storedColor(r.m_brush.color);
  if (left == 0 && right == r.m_width) {
    // Whole rows lie next to each other: one fill.
    std::fill(r.row(top), r.row(bottom - 1) + r.m_width, c);
    return;
  }
  for (int y = top; y < bottom; ++y) std::fill(r.row(y) + left, r.row(y) + right, c);
}

void Canvas::MoveTo(int x, int y) { m_raster->m_penPos = {x, y}; }

namespace {

// Sets the pen's square of `width` pixels centred on (x, y), clipped.
void stamp(Raster& r, std::int64_t x, std::int64_t y, int width, std::uint32_t c) {
  const std::int64_t x0 = std::max<std::int64_t>(x - (width - 1) / 2, 0);
  const std::int64_t y0 = std::max<std::int64_t>(y - (width - 1) / 2, 0);
  const std::int64_t x1 = std::min<std::int64_t>(x - (width - 1) / 2 + width, r.width());
  const std::int64_t y1 = std::min<std::int64_t>(y - (width - 1) / 2 + width, r.height());
  for (std::int64_t py = y0; py < y1; ++py)
    for (std::int64_t px = x0; px < x1; ++px) r.row(static_cast<int>(py))[px] = c;
}

}  // namespace

void Canvas::LineTo(int x, int y) {
  Raster& r = *m_raster;
  const Point from = r.m_penPos;
  r.m_penPos = {x, y};
  const std::int64_t dx = std::int64_t{x} - from.x, dy = std::int64_t{y} - from.y;
  const std::int64_t adx = std::llabs(dx), ady = std::llabs(dy);
  const std::int64_t steps = std::max(adx, ady);  // pixels drawn: the end point is left out
  if (steps == 0 || r.empty()) return;
  const int width = std::max(r.m_pen.width, 1);
  const std::uint32_t c = r.storedColor(r.m_pen.color);
  const bool xMajor = adx >= ady;
  const std::int64_t major0 = xMajor ? from.x : from.y, minor0 = xMajor ? from.y : from.x;
  const std::int64_t majorDir = (xMajor ? dx : dy) < 0 ? -1 : 1;
  const std::int64_t minorDir = (xMajor ? dy : dx) < 0 ? -1 : 1;
  const std::int64_t minorSpan = xMajor ? ady : adx;
  // Only the steps whose major coordinate can reach the raster (the pen's reach included)
  // are walked, so a line from far outside costs no more than one across the raster.
  const std::int64_t limit = xMajor ? r.m_width : r.m_height;
  const std::int64_t reach = width;
  std::int64_t first = 0, last = steps - 1;
  if (majorDir > 0) {
    first = std::max(first, -reach - major0);
    last = std::min(last, limit + reach - major0);
  } else {
    first = std::max(first, major0 - limit - reach);
    last = std::min(last, major0 + reach);
  }
  for (std::int64_t s = first; s <= last; ++s) {
    // Bresenham's choice in closed form: the minor offset is s x span / steps rounded, halves
    // towards the start.
    // (Coordinates differ by up to 2^32, so the product needs 128 bits.)
    const auto offset = static_cast<std::int64_t>((__int128{2} * s * minorSpan + steps - 1) /
                                                  (__int128{2} * steps));
    const std::int64_t minor = minor0 + minorDir * offset;
    const std::int64_t major = major0 + majorDir * s;
    const std::int64_t px = xMajor ? major : minor, py = xMajor ? minor : major;
    if (width == 1) {
      if (px >= 0 && py >= 0 && px < r.m_width && py < r.m_height)
        r.row(static_cast<int>(py))[px] = c;
    } else {
      stamp(r, px, py, width, c);
    }
  }
}

void Canvas::TextOut(int x, int y, std::string_view text) {
  Raster& r = *m_raster;
  const int width = drawText(r, x, y, text, r.m_font, r.m_brush);
  r.m_penPos = {static_cast<int>(std::min<std::int64_t>(std::int64_t{x} + width, INT32_MAX)), y};
}

int Canvas::TextWidth(std::string_view text) { return textWidth(m_raster->m_font, text); }

int Canvas::TextHeight(std::string_view text) {
  (void)text;  // every line of a face is equally high
  return textHeight(m_raster->m_font);
}

void Canvas::SetPixel(int x, int y, TColor c) { m_raster->setPixel(x, y, c); }

TColor Canvas::Pixel(int x, int y) const { return m_raster->pixel(x, y); }

}  // namespace vandrel
