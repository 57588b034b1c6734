#include "products/classify/estimate.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

#include "products/classify/lookup.h"
#include "products/classify/two_threads.h"

namespace vandrel::detail {
namespace {

// 2^14 registers: about 1 % off.
constexpr int kSketchBits = 14;
using Sketch = std::array<std::uint8_t, std::size_t{1} << kSketchBits>;

// The HyperLogLog registers of the keys of pixels [begin, end).
void sketchKeys(const KeySource& keys, std::size_t begin, std::size_t end, Sketch& rank) {
  alignas(16) std::uint64_t key[kBlock];
  for (std::size_t first = begin; first < end; first += kBlock) {
    const std::size_t size = std::min(kBlock, end - first);
    keys.fill(first, size, key);
    for (std::size_t i = 0; i < size; ++i) {
      if (key[i] == 0) continue;
      const std::uint64_t h = mixKey(key[i]) << (64 - kKeyBits);
      const std::uint64_t rest = (h << kSketchBits) | (std::uint64_t{1} << (kSketchBits - 1));
      std::uint8_t& r = rank[h >> (64 - kSketchBits)];
      r = std::max(r, static_cast<std::uint8_t>(std::countl_zero(rest) + 1));
    }
  }
}

// The estimated number of patterns in the sketch's keys.
std::size_t patternsIn(const Sketch& rank) {
  constexpr std::size_t kRegisters = std::tuple_size_v<Sketch>;
  double sum = 0;
  std::size_t empty = 0;
  for (std::uint8_t r : rank) {
    sum += std::ldexp(1.0, -r);
    empty += r == 0;
  }
  const double m = static_cast<double>(kRegisters);
  double estimate = 0.7213 / (1 + 1.079 / m) * m * m / sum;
  if (estimate <= 2.5 * m && empty > 0) estimate = m * std::log(m / static_cast<double>(empty));
  return static_cast<std::size_t>(estimate);
}

}  // namespace

// Both halves of the scene sketched at once, the whole scene's registers being the maxima
// of the two.
std::size_t estimatePatterns(const KeySource& keys, std::size_t n) {
  Sketch first{}, second{};
  const std::size_t split = n / 2;
  onTwoThreads([&](int part) {
    if (part == 0)
      sketchKeys(keys, 0, split, first);
    else
      sketchKeys(keys, split, n, second);
  });
  for (std::size_t j = 0; j < first.size(); ++j) first[j] = std::max(first[j], second[j]);
  return patternsIn(first);
}

}  // namespace vandrel::detail
