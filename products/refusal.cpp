// The one check in front of every product: it keeps the products from reading outside a layer.
#include <cstdint>
#include <limits>

#include "core/bmp.h"
#include "products/products.h"

namespace vandrel {

// All three start at 0 rather than -1, so a choice never set passes compositeRefusal's index
// checks whenever a layer is loaded.
std::int32_t RedBand = 0;
std::int32_t GreenBand = 0;
std::int32_t BlueBand = 0;

namespace {

std::string sizeText(const TPrepBMP8& layer) {
  return std::to_string(layer.Width) + " x " + std::to_string(layer.Height) + " pixels";
}

// The count is formed in 64 bits so that Width x Height cannot overflow, and a zero or negative
// side counts as no pixels. A 3 x 2 layer must hold exactly 6 bytes.
std::optional<std::string> layerRefusal(const TPrepBMP8& layer) {
  const std::uint64_t expected = layer.Width > 0 && layer.Height > 0
                                     ? std::uint64_t(layer.Width) * std::uint64_t(layer.Height)
                                     : 0;
  if (expected == 0) return "The band " + layer.FileName + " holds no pixels.";
  if (layer.Pixels.size() != expected)
    return "The band " + layer.FileName + " does not hold " + sizeText(layer) + ".";
  return std::nullopt;
}

// Qualified because the unqualified name here would find only this overload.
std::optional<std::string> saveRefusal(const TPrepBMP8& layer) {
  return vandrel::saveRefusal(layer.Width, layer.Height);
}

std::optional<std::string> sizeMismatch(const TPrepBMP8& a, const TPrepBMP8& b) {
  if (a.Width == b.Width && a.Height == b.Height) return std::nullopt;
  return "The bands differ in size: " + a.FileName + " is " + sizeText(a) + ", " + b.FileName +
         " is " + sizeText(b) + ".";
}

}  // namespace

// Refused exactly when bmpFileSize's result for these sizes tests false.
std::optional<std::string> saveRefusal(int width, int height) {
  if (bmpFileSize(width, height, false)) return std::nullopt;
  return "The bands are too large to save: a BMP file of " + std::to_string(width) + " x " +
         std::to_string(height) + " pixels would exceed 4 GiB.";
}

// Indices are checked first so that each later layers[c.index] is in range; then come save size,
// pixel count, and the sizes of green and blue against red. With 2 bands and blue = 2 the reason
// reads "The band chosen for blue (number 3) is not loaded: 2 bands are loaded."; the 64-bit + 1
// keeps a huge index from overflowing.
std::optional<std::string> compositeRefusal(const LS_layers8& layers, int red, int green,
                                            int blue) {
  if (layers.empty()) return "No bands are loaded.";
  const int n = layers.size();
  const struct {
    const char* channel;
    int index;
  } choice[] = {{"red", red}, {"green", green}, {"blue", blue}};
  for (const auto& c : choice) {
    if (c.index < 0) return std::string("No band is chosen for ") + c.channel + ".";
    if (c.index >= n)
      return std::string("The band chosen for ") + c.channel + " (number " +
             std::to_string(std::int64_t{c.index} + 1) + ") is not loaded: " + std::to_string(n) +
             (n == 1 ? " band is" : " bands are") + " loaded.";
  }
  for (const auto& c : choice)
    if (auto why = saveRefusal(layers[c.index])) return why;
  for (const auto& c : choice)
    if (auto why = layerRefusal(layers[c.index])) return why;
  if (auto why = sizeMismatch(layers[red], layers[green])) return why;
  if (auto why = sizeMismatch(layers[red], layers[blue])) return why;
  return std::nullopt;
}

// The reason given is the first check that fails, in this order: band count, each layer's save
// size, its pixel count, its size against layer 0, then the class-number limit.
std::optional<std::string> classificationRefusal(const LS_layers8& layers) {
  if (layers.empty()) return "No bands are loaded.";
  // A pattern key holds one byte per band in 64 bits.
  if (layers.size() > kMaxBands)
    return "At most " + std::to_string(kMaxBands) + " bands can be classified, not " +
           std::to_string(layers.size()) + ".";
  for (const TPrepBMP8& layer : layers)
    if (auto why = saveRefusal(layer)) return why;
  for (const TPrepBMP8& layer : layers)
    if (auto why = layerRefusal(layer)) return why;
  for (const TPrepBMP8& layer : layers)
    if (auto why = sizeMismatch(layers[0], layer)) return why;
  // Every pixel may be a pattern of its own, and class numbers are 32-bit.
  if (layers[0].Pixels.size() > std::size_t{std::numeric_limits<std::int32_t>::max()})
    return "The bands are too large to classify: " + sizeText(layers[0]) + ".";
  return std::nullopt;
}

// The set's own reason comes before any about the band choice.
std::optional<std::string> classificationRefusal(const LS_layers8& layers, int red, int green,
                                                 int blue) {
  if (auto why = classificationRefusal(layers)) return why;
  return compositeRefusal(layers, red, green, blue);
}

}  // namespace vandrel
