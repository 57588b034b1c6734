#pragma once
// The classification of big scenes by two workers on two threads (private to the
// classification).
#include <cstddef>
#include <cstdint>

#include "products/classify/keys.h"
#include "products/products.h"

namespace vandrel::detail {

// Numbers the patterns of pixels [0, n) by first occurrence into classMap[0 ... n - 1] (0
// for key 0) and returns their number, with tables first sized for about `patterns` in all.
// `progress` as for ClassifyPatterns, short of the final call. Throws std::bad_alloc.
std::int32_t numberBySharedKeys(const KeySource& keys, std::size_t n, std::size_t patterns,
                                std::int32_t* classMap, const ProgressFn& progress);

}  // namespace vandrel::detail
