#pragma once
// Small layer sets built in memory for the product tests.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/layers.h"
#include "products/products.h"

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

// A classification with the given class map and count, as if made from bands.
inline Classification classesOf(const std::vector<std::int32_t>& map, std::int32_t count) {
  Classification c;
  c.ClassMap.assign(map.begin(), map.end());
  c.count = count;
  return c;
}

// Bands of n pixels for the big-table tests: the first `flat` pixels 250 in every band, the
// rest uniform in 1 ... spread from a fixed xorshift sequence (pixel by pixel, band by band),
// and 0 (fill) about one time in `fillOneIn` when that is above 0.
inline std::vector<std::vector<std::uint8_t>> xorshiftBands(int bands, std::size_t n,
                                                            std::size_t flat, int spread,
                                                            int fillOneIn = 0) {
  std::vector<std::vector<std::uint8_t>> data(static_cast<std::size_t>(bands),
                                              std::vector<std::uint8_t>(n));
  std::uint64_t state = 88172645463325252ULL;
  for (std::size_t k = 0; k < n; ++k)
    for (int j = 0; j < bands; ++j) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      const bool fill = fillOneIn > 0 && (state >> 20) % static_cast<unsigned>(fillOneIn) == 0;
      data[static_cast<std::size_t>(j)][k] =
          k < flat ? 250 : fill ? 0 : static_cast<std::uint8_t>(1 + (state >> 40) % spread);
    }
  return data;
}

}  // namespace vandrel::test
