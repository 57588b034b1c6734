#pragma once
// Small layer sets built in memory for the product tests.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/layers.h"

namespace vandrel::test {

// A set of layers of w x h pixels each; bands[j] holds layer j's pixels in pixel order and is
// taken as it is (a wrong length makes an inconsistent layer on purpose).
inline LS_layers8 makeLayers(int w, int h, const std::vector<std::vector<std::uint8_t>>& bands) {
  LS_layers8 set;
  set.setLength(static_cast<int>(bands.size()));
  for (int j = 0; j < set.size(); ++j) {
    set[j].FileName = "b" + std::to_string(j + 1) + ".bmp";
    set[j].Width = w;
    set[j].Height = h;
    set[j].Pixels = bands[j];
  }
  return set;
}

// Random bands: each byte is 0 with probability `zeroShare`, else uniform in 1 ... maxValue.
inline LS_layers8 randomLayers(int bands, int w, int h, int maxValue, double zeroShare,
                               unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> value(1, maxValue);
  std::bernoulli_distribution zero(zeroShare);
  std::vector<std::vector<std::uint8_t>> data(bands);
  for (auto& band : data) {
    band.resize(static_cast<std::size_t>(w) * h);
    for (auto& v : band) v = zero(rng) ? 0 : static_cast<std::uint8_t>(value(rng));
  }
  return makeLayers(w, h, data);
}

}  // namespace vandrel::test
