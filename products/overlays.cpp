/*
 * Paints a class map, and class colours combined with a composite, into a canvas's raster. Each
 * function passes detail::writeRows the raster, the pixel count and a callback. The callback fills
 * `count` 32-bit pixels starting at pixel `first`, turning class numbers into colours through
 * classColor. `check` is handed on to writeRows unchanged.
 */
#include <stdexcept>

#include "products/pixel_rows.h"
#include "products/products.h"

namespace vandrel {
namespace {

// `op` receives one pixel's class colour and composite colour. Spans of unequal length throw
// invalid_argument before any row is written.
template <class Op>
void drawOverlay(std::span<const std::int32_t> classMap, std::span<const TColor> rgbMap,
                 Canvas target, Op op, const std::function<void()>& check) {
  if (classMap.size() != rgbMap.size())
    throw std::invalid_argument("class map and composite differ in length");
  detail::writeRows(target.raster(), classMap.size(),
                    [&](std::size_t first, std::size_t count, std::uint32_t* out) {
                      const std::int32_t* c = classMap.data() + first;
                      const TColor* rgb = rgbMap.data() + first;
                      for (std::size_t i = 0; i < count; ++i)
                        out[i] = static_cast<std::uint32_t>(op(classColor(c[i]), rgb[i]));
                    },
                    check);
}

}  // namespace

void drawClassMap(std::span<const std::int32_t> classMap, Canvas target,
                  const std::function<void()>& check) {
  detail::writeRows(target.raster(), classMap.size(),
                    [&](std::size_t first, std::size_t count, std::uint32_t* out) {
                      const std::int32_t* c = classMap.data() + first;
                      for (std::size_t i = 0; i < count; ++i)
                        out[i] = static_cast<std::uint32_t>(classColor(c[i]));
                    },
                    check);
}

// The composite's colours have nothing above bit 23, so both results stay 24-bit colours.
void drawOrOverlay(std::span<const std::int32_t> classMap, std::span<const TColor> rgbMap,
                   Canvas target, const std::function<void()>& check) {
  // For example, class colour 0x800000 OR composite 0x004020 gives 0x804020, and the clWhite mask
  // keeps only the colour bits.
  drawOverlay(
      classMap, rgbMap, target, [](TColor c, TColor rgb) { return (c | rgb) & clWhite; }, check);
}

void drawAndOverlay(std::span<const std::int32_t> classMap, std::span<const TColor> rgbMap,
                    Canvas target, const std::function<void()>& check) {
  // AND keeps only the bits both colours share. For example, class colour 0xFF0000 over composite
  // 0x804020 gives 0x800000.
  drawOverlay(classMap, rgbMap, target, [](TColor c, TColor rgb) { return c & rgb; }, check);
}

}  // namespace vandrel
