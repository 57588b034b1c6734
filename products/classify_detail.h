#pragma once
// The classification's inner choices, open to the tests.
#include <cstddef>

#include "products/products.h"

namespace vandrel::detail {

// ClassifyPatterns with the hash table's first capacity given (0: chosen from the scene); a
// table that fills up grows, so any capacity gives the same classes.
Classification classifyPatterns(const LS_layers8& layers, const ProgressFn& progress,
                                std::size_t capacity);

// The number of distinct non-zero patterns, estimated in one pass (about 1 % off). Needs a
// set that classificationRefusal() accepts.
std::size_t estimatedPatterns(const LS_layers8& layers);

}  // namespace vandrel::detail
