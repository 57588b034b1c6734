#pragma once
// The classification's inner choices, open to the tests.
#include <cstddef>
#include <optional>

#include "products/products.h"

namespace vandrel::detail {

struct ClassifyTuning {
  // The first capacity of each hash table; 0: from an estimate of the pattern count. A
  // table that fills up grows, so any capacity gives the same classes.
  std::size_t capacity = 0;
  // Both halves of the scene at once on two threads, then merged; unset: for scenes of more
  // than a million pixels on a machine with more than one core.
  std::optional<bool> halves;
};

// ClassifyPatterns with its inner choices made by the caller.
Classification classifyPatterns(const LS_layers8& layers, const ProgressFn& progress,
                                const ClassifyTuning& tuning);

// The number of distinct non-zero patterns, estimated in one pass (about 1 % off). Needs a
// set that classificationRefusal() accepts.
std::size_t estimatedPatterns(const LS_layers8& layers);

}  // namespace vandrel::detail
