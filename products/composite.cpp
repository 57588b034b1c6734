/*
 * Packs three chosen layers into 32-bit colours, red in the low byte, green in the next and blue
 * in the third, and delivers them as rows written into a given canvas, as a new raster or as a
 * flat vector of colours. Each of these entry points first asks compositeRefusal and throws
 * EProductRefused with its sentence, before any layer is indexed. validMask gives 255 where a
 * pixel is non-zero in some layer or its class is non-zero, and 0 elsewhere.
 */
#include "products/pixel_rows.h"
#include "products/products.h"

namespace vandrel {
namespace {

void refuseUnlessComposable(const LS_layers8& layers, int red, int green, int blue) {
  if (auto why = compositeRefusal(layers, red, green, blue)) throw EProductRefused(*why);
}

// out[i] = RGB(r[i], g[i], b[i]); a loop the compiler vectorises.
void packRgb(const std::uint8_t* r, const std::uint8_t* g, const std::uint8_t* b, std::size_t count,
             std::uint32_t* out) {
  // The top byte stays 0; e.g. r = 10, g = 20, b = 30 gives 0x001E140A.
  for (std::size_t i = 0; i < count; ++i)
    out[i] = std::uint32_t{r[i]} | std::uint32_t{g[i]} << 8 | std::uint32_t{b[i]} << 16;
}

}  // namespace

void CombineRgb(const LS_layers8& layers, int RedBand, int GreenBand, int BlueBand, Canvas target) {
  refuseUnlessComposable(layers, RedBand, GreenBand, BlueBand);
  const std::uint8_t* r = layers[RedBand].Pixels.data();
  const std::uint8_t* g = layers[GreenBand].Pixels.data();
  const std::uint8_t* b = layers[BlueBand].Pixels.data();
  // The pixel count is the red layer's; writeRows hands the lambda stretches of pixel indices, and
  // each stretch is packed from the same offset in all three bands.
  detail::writeRows(target.raster(), layers[RedBand].Pixels.size(),
                    [&](std::size_t first, std::size_t count, std::uint32_t* out) {
                      packRgb(r + first, g + first, b + first, count, out);
                    });
}

Raster combinedRgb(const LS_layers8& layers, int red, int green, int blue) {
  refuseUnlessComposable(layers, red, green, blue);
  // The refusal is checked here before layers[red] is read for the size, although CombineRgb
  // checks again.
  Raster result(layers[red].Width, layers[red].Height, clBlack);
  CombineRgb(layers, red, green, blue, result.canvas());
  return result;
}

BigVector<TColor> RgbMap(const LS_layers8& layers, int RedBand, int GreenBand, int BlueBand) {
  refuseUnlessComposable(layers, RedBand, GreenBand, BlueBand);
  const std::size_t n = layers[RedBand].Pixels.size();
  BigVector<TColor> map(n);
  // The cast below relies on this, so that each TColor receives one packed value.
  static_assert(sizeof(TColor) == sizeof(std::uint32_t));
  packRgb(layers[RedBand].Pixels.data(), layers[GreenBand].Pixels.data(),
          layers[BlueBand].Pixels.data(), n, reinterpret_cast<std::uint32_t*>(map.data()));
  return map;
}

std::vector<std::uint8_t> validMask(const LS_layers8& layers) {
  // An empty layer set gives an empty mask.
  if (layers.size() == 0) return {};
  const std::size_t n = layers[0].Pixels.size();
  std::vector<std::uint8_t> mask(n, 0);
  for (const TPrepBMP8& layer : layers) {
    if (layer.Pixels.size() != n) throw std::invalid_argument("The bands differ in size.");
    const std::uint8_t* p = layer.Pixels.data();
    std::uint8_t* m = mask.data();
    // After this, a non-zero byte means at least one layer holds a non-zero level there.
    for (std::size_t k = 0; k < n; ++k) m[k] |= p[k];
  }
  // E.g. levels 0, 0 and 7 OR to 7, which becomes 255; all zeros stay 0.
  for (std::uint8_t& m : mask) m = m != 0 ? 255 : 0;
  return mask;
}

std::vector<std::uint8_t> validMask(std::span<const std::int32_t> classMap) {
  std::vector<std::uint8_t> mask(classMap.size());
  // Class 0 is fill.
  for (std::size_t k = 0; k < classMap.size(); ++k) mask[k] = classMap[k] != 0 ? 255 : 0;
  return mask;
}

}  // namespace vandrel
