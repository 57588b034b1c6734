// Pattern classification in expected linear time.
//
// The classes must come out numbered exactly as a scan in pixel order that gives each new
// pattern the next number. A hash table from pattern key to class number does that in one
// pass: the first time a key is met it is stored with the next number, later pixels look it
// up. On full scenes (tens of millions of patterns) the table is far larger than the caches,
// so nearly every lookup is a miss to memory, and what counts is how few, how small and how
// well overlapped those misses are:
//
// - A slot is 8 bytes. The key is first mixed by a bijection of its 56 bits (classify/keys.h);
//   the top bits of the mixed key pick the home slot, so a slot needs to keep only the rest
//   of them, beside the class number and its distance from home (classify/table.h).
// - The table is sized once from an estimate of the pattern count (classify/estimate.h) and
//   sits on huge pages (see core/memory.h), so lookups do not also miss the TLB. It grows
//   should it fill up anyway.
// - Keys are computed and looked up a block at a time: the home slots of the next pixels are
//   prefetched while the current ones are looked up (classify/lookup.h).
//
// Big scenes are numbered by two workers on two threads that share the keys, not the scene
// (classify/shared_numbering.cpp). Tried on the 2-core build machines and dropped: two halves
// of the scene with a table each (the halves share few patterns, so both tables end up
// nearly as big as one for the whole scene, and the second half's numbers need a lookup in
// the first table each); one thread computing the keys for the other (handing them across
// cores cost more than computing them); numbering both workers' patterns in step, chunk by
// chunk (the waiting and the second visit to each new slot cost more than they saved).
#include <algorithm>
#include <thread>

#include "products/classify/estimate.h"
#include "products/classify/keys.h"
#include "products/classify/lookup.h"
#include "products/classify/shared_numbering.h"
#include "products/classify/table.h"
#include "products/classify_detail.h"

namespace vandrel {
namespace {

using detail::KeySource;

// Numbers the patterns of pixels [0, n) in order of first occurrence with one table on this
// thread: classMap[k] for each of them; returns the number of patterns. `progress` as for
// ClassifyPatterns, short of the final call.
std::int32_t numberInOneTable(const KeySource& keys, std::size_t n, std::size_t patterns,
                              std::int32_t* classMap, const ProgressFn& progress) {
  detail::PatternTable table = detail::tableFor(n, patterns);
  detail::PrefetchedNumbering numbering(
      table, [&](std::size_t k, std::uint64_t cls, bool)
                 __attribute__((always_inline)) { classMap[k] = static_cast<std::int32_t>(cls); });

  alignas(16) std::uint64_t key[detail::kBlock];
  std::size_t nextReport = detail::kProgressStep;
  for (std::size_t first = 0; first < n; first += detail::kBlock) {
    const std::size_t size = std::min(detail::kBlock, n - first);
    numbering.reserve(size);
    keys.fill(first, size, key);
    for (std::size_t i = 0; i < size; ++i) key[i] = detail::mixKey(key[i]);
    for (std::size_t i = 0; i < size; ++i) {
      if (key[i] == 0)
        classMap[first + i] = 0;
      else
        numbering.add(key[i], first + i);
    }
    if (progress && first + size >= nextReport) {
      progress(static_cast<std::int64_t>(first + size), static_cast<std::int64_t>(n));
      nextReport += detail::kProgressStep;
    }
  }
  numbering.finish();
  return static_cast<std::int32_t>(numbering.count());
}

// Scenes up to this many pixels take one table on one thread, sized from the pixel count.
constexpr std::size_t kOneTablePixels = std::size_t{1} << 20;

}  // namespace

namespace detail {

Classification classifyPatterns(const LS_layers8& layers, const ProgressFn& progress,
                                const ClassifyTuning& tuning) {
  if (auto why = classificationRefusal(layers)) throw EProductRefused(*why);
  const std::size_t n = layers[0].Pixels.size();
  const KeySource keys(layers);
  Classification result;
  result.ClassMap.resize(n);
  const bool shared =
      tuning.shared.value_or(n > kOneTablePixels && std::thread::hardware_concurrency() > 1);
  std::size_t patterns = tuning.capacity;
  if (patterns == 0) patterns = n > kOneTablePixels ? estimatePatterns(keys, n) : n;
  if (shared)
    result.count = numberBySharedKeys(keys, n, patterns, result.ClassMap.data(), progress);
  else
    result.count = numberInOneTable(keys, n, patterns, result.ClassMap.data(), progress);
  if (progress) progress(static_cast<std::int64_t>(n), static_cast<std::int64_t>(n));
  return result;
}

std::size_t estimatedPatterns(const LS_layers8& layers) {
  return estimatePatterns(KeySource(layers), layers[0].Pixels.size());
}

}  // namespace detail

Classification ClassifyPatterns(const LS_layers8& layers, const ProgressFn& progress) {
  return detail::classifyPatterns(layers, progress, {});
}

}  // namespace vandrel
