#pragma once
// The estimate of a scene's pattern count that sizes the classification's tables (private
// to the classification).
#include <cstddef>

#include "products/classify/keys.h"

namespace vandrel::detail {

// The estimated number of distinct non-zero keys of pixels [0, n): HyperLogLog over the
// mixed keys, about 1 % off, in one streaming pass on two threads.
std::size_t estimatePatterns(const KeySource& keys, std::size_t n);

}  // namespace vandrel::detail
