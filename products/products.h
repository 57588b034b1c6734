#pragma once
// Image products of a loaded layer set: the RGB composite, the pattern classification and the
// two overlays of the class map with the composite.
//
// Pixel k of every per-pixel array is pixel (k mod W, k div W) of a band W pixels wide; the
// arrays run row by row from the top row down. Drawing writes whole rows into the target's
// raster and clips to it: row y of a target W1 pixels wide takes entries y x W1 ... of the
// source, and rows past the end of the source are left as they are.
//
// None of these functions reads outside a layer: each first runs the same check as
// compositeRefusal() / classificationRefusal() and throws EProductRefused with its message
// when the input does not allow the product.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/color.h"
#include "core/layers.h"
#include "core/raster.h"
#include "core/memory.h"

namespace vandrel {

// The band choice of the last composite: positions in LoadedLayers of the bands that make the
// red, green and blue channels. The composite command sets them; the classification reuses
// them for its overlays.
extern std::int32_t RedBand;
extern std::int32_t GreenBand;
extern std::int32_t BlueBand;

// Why a product cannot be made from `layers`, as one plain sentence (the desktop program logs
// it after "Error: ", the batch tool prints it); std::nullopt when it can be made.
//
// compositeRefusal: the set is empty, one of the three positions (0-based) is not a layer of
// the set, the three chosen bands differ in size (or a layer does not hold Width x Height
// pixels), or they are too large for a result to be saved as a BMP file. classificationRefusal
// of a set alone: it is empty, any two of its layers differ in size, its results could not be
// saved, or the scene has more pixels than a class number can count; with a band choice, the
// composite's refusals as well, since the overlays need the composite.
std::optional<std::string> compositeRefusal(const LS_layers8& layers, int red, int green, int blue);
// Why results of width x height pixels cannot be saved: every result is a true-colour BMP of
// the bands' size, whose 32-bit sizes stop short of 4 GiB, so a scene past that is refused
// before any work rather than failing at its first save. std::nullopt when they can be.
std::optional<std::string> saveRefusal(int width, int height);
std::optional<std::string> classificationRefusal(const LS_layers8& layers);
std::optional<std::string> classificationRefusal(const LS_layers8& layers, int red, int green,
                                                 int blue);

// Thrown by the products below when their input fails the check; what() is the sentence.
struct EProductRefused : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Draws the composite: pixel (x, y) of the target takes RGB(r, g, b) of pixel k = y x W + x of
// the red, green and blue layers, W being the target's width (which the caller sets to the red
// band's). Throws EProductRefused when compositeRefusal() refuses the choice.
void CombineRgb(const LS_layers8& layers, int RedBand, int GreenBand, int BlueBand, Canvas target);
// The composite in a new true-colour raster of the red band's size.
Raster combinedRgb(const LS_layers8& layers, int red, int green, int blue);

// RGB(r, g, b) of every pixel's bytes in the three chosen layers; the same values as the
// composite's pixels. Throws EProductRefused like CombineRgb.
BigVector<TColor> RgbMap(const LS_layers8& layers, int RedBand, int GreenBand, int BlueBand);

// Which pixels hold data, as GIS programs take a mask: 255 where a pixel is valid, 0 at fill.
// Fill is level 0 in every layer (the NoData of the bands, and the pixels the QA band marks
// where asked), which is class 0 of the classification; a valid pixel may well be 0 in the
// three bands of a composite. The layers must be of one size (else std::invalid_argument).
std::vector<std::uint8_t> validMask(const LS_layers8& layers);
// The same mask from a classification's class map: 0 where the class is 0.
std::vector<std::uint8_t> validMask(std::span<const std::int32_t> classMap);

// Progress of a long computation: `done` of `total` pixels, never decreasing. Called on the
// thread that called the computation (which may use a second thread besides), now and then
// (about every million pixels), and once at the end with done = total.
using ProgressFn = std::function<void(std::int64_t done, std::int64_t total)>;

struct Classification {
  // One class number per pixel of layer 0: 0 where the pixel is 0 in every layer, else
  // 1 ... count, numbered by first occurrence in pixel order.
  BigVector<std::int32_t> ClassMap;
  // The number of distinct patterns (non-zero combinations of band bytes).
  std::int32_t count = 0;
};

// Gives every distinct combination of band bytes its own class. Two pixels share a class
// exactly when they hold the same byte in every layer; the pattern of the first non-zero pixel
// is class 1, the next pattern not seen before class 2, and so on. Runs in expected linear
// time. Throws EProductRefused when the layers differ in size (see classificationRefusal).
Classification ClassifyPatterns(const LS_layers8& layers, const ProgressFn& progress = {});

// The packed key of pixel k: its bytes in layers 0 ... n-1, layer 0 in the most significant
// used byte. 0 exactly when the pixel is 0 in every layer. No bounds check.
inline std::uint64_t PatternKey(const LS_layers8& layers, std::size_t k) {
  std::uint64_t key = 0;
  for (const TPrepBMP8& layer : layers) key = (key << 8) | layer.Pixels[k];
  return key;
}

// Class numbers as colour values: red = c mod 256, green = (c div 256) mod 256, blue =
// (c div 65536) mod 256. Numbers of 2^24 and above keep only these low 24 bits.
constexpr TColor classColor(std::int32_t c) { return c & 0xFFFFFF; }

// The class-map image: pixel (x, y) takes classColor(ClassMap[y x W1 + x]). `check`, when
// given, is called every few hundred rows and may throw to stop the drawing (as may the
// overlays' below).
void drawClassMap(std::span<const std::int32_t> classMap, Canvas target,
                  const std::function<void()>& check = {});
// The overlays: pixel (x, y) takes the bitwise OR (AND) of the class colour and the RgbMap
// entry of the same pixel. `classMap` and `rgbMap` must be of equal length (else
// std::invalid_argument).
void drawOrOverlay(std::span<const std::int32_t> classMap, std::span<const TColor> rgbMap,
                   Canvas target, const std::function<void()>& check = {});
void drawAndOverlay(std::span<const std::int32_t> classMap, std::span<const TColor> rgbMap,
                    Canvas target, const std::function<void()>& check = {});

}  // namespace vandrel
