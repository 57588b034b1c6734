#pragma once
// The classification's inner choices, open to the tests.
#include <cstddef>
#include <optional>

#include "products/products.h"

namespace vandrel::detail {

struct ClassifyTuning {
  // The pattern count each hash table is first sized for; 0: from an estimate of it. A
  // table that fills up grows, so any capacity gives the same classes.
  std::size_t capacity = 0;
  // Two workers on two threads, sharing the keys by parity, then merged; unset: for scenes of
  // more than a million pixels on a machine with more than one core.
  std::optional<bool> shared;
};

// ClassifyPatterns with its inner choices made by the caller.
Classification classifyPatterns(const LS_layers8& layers, const ProgressFn& progress,
                                const ClassifyTuning& tuning);

// The number of distinct non-zero patterns, estimated in one pass (about 1 % off). Needs a
// set that classificationRefusal() accepts.
std::size_t estimatedPatterns(const LS_layers8& layers);

}  // namespace vandrel::detail
