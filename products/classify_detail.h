#pragma once
// How ClassifyPatterns goes about it (exposed for the tests, which check every way against
// the plain numbering scan).
#include <ostream>

#include "products/products.h"

namespace vandrel::detail {

struct ClassifyTuning {
  // 0: one hash table over the whole scene. Above 0: 2^partitionBits hash partitions, each
  // numbered with a small table that stays in the cache. -1: chosen from the pixel count.
  int partitionBits = -1;
  // Worker threads for the partitioned way; 0: chosen from the machine.
  int threads = 0;
};

Classification classifyPatterns(const LS_layers8& layers, const ProgressFn& progress,
                                ClassifyTuning tuning);

inline void PrintTo(const ClassifyTuning& t, std::ostream* os) {
  *os << "partition bits " << t.partitionBits << ", threads " << t.threads;
}

}  // namespace vandrel::detail
