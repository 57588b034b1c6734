#include "products/class_order.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace vandrel {
namespace {

// Buckets of one counting pass, at most: one per value of any level or pixel-count range a
// scene has, and their counts stay within a few megabytes.
constexpr std::size_t kMaxBuckets = std::size_t{1} << 22;
// Ranges this small are sorted by comparison; deeper than this, too.
constexpr std::size_t kSmallRange = 64;
constexpr int kMaxDepth = 6;
// Steps (classes or buckets visited) between two calls of the check.
constexpr std::size_t kCheckEvery = std::size_t{1} << 16;

class BucketSort {
 public:
  BucketSort(const std::vector<double>& keys, bool descending, const std::function<void()>& check)
      : m_keys(keys), m_descending(descending), m_check(check) {}

  // Sorts the classes at [first, first + size), which are in class order.
  void sort(std::int32_t* first, std::size_t size, int depth) {
    if (size < 2) return;
    double lo = HUGE_VAL, hi = -HUGE_VAL;
    bool integers = true;
    for (std::size_t i = 0; i < size; ++i) {
      tick();
      const double k = key(first[i]);
      lo = std::min(lo, k);
      hi = std::max(hi, k);
      integers = integers && k == std::floor(k);
    }
    if (!(hi > lo)) return;  // all equal: class order is the order
    const double span = hi - lo;
    if (size <= kSmallRange || depth == 0 || !std::isfinite(span)) {
      std::sort(first, first + size, [this](std::int32_t a, std::int32_t b) { return before(a, b); });
      return;
    }
    // The bucket of a key is where it lies between lo and hi: (k - lo) x scale never
    // decreases as k grows, so buckets keep the keys' order and equal keys share one.
    // Integer keys of a small range get one bucket per value; others as many buckets as
    // there are keys, up to the most.
    const double wanted = std::min<double>(static_cast<double>(kMaxBuckets), static_cast<double>(size));
    const std::size_t buckets = std::max<std::size_t>(
        2, static_cast<std::size_t>(integers ? std::min(wanted, span + 1) : wanted));
    const double scale = static_cast<double>(buckets - 1) / span;
    const auto bucketOf = [&](std::int32_t c) {
      const auto b = std::min(static_cast<std::size_t>((key(c) - lo) * scale), buckets - 1);
      return m_descending ? buckets - 1 - b : b;
    };

    // Counting sort by bucket, the classes taken in class order: a stable placement.
    std::vector<std::size_t> start(buckets + 1, 0);
    for (std::size_t i = 0; i < size; ++i) {
      tick();
      ++start[bucketOf(first[i]) + 1];
    }
    for (std::size_t b = 0; b < buckets; ++b) start[b + 1] += start[b];
    {
      std::vector<std::int32_t> placed(size);
      std::vector<std::size_t> next(start.begin(), start.end() - 1);
      for (std::size_t i = 0; i < size; ++i) {
        tick();
        placed[next[bucketOf(first[i])]++] = first[i];
      }
      std::copy(placed.begin(), placed.end(), first);
    }
    for (std::size_t b = 0; b < buckets; ++b) {
      tick();
      sort(first + start[b], start[b + 1] - start[b], depth - 1);
    }
  }

 private:
  // NaN counts as the smallest key.
  double key(std::int32_t c) const {
    const double k = m_keys[static_cast<std::size_t>(c)];
    return std::isnan(k) ? -HUGE_VAL : k;
  }
  bool before(std::int32_t a, std::int32_t b) const {
    const double ka = key(a), kb = key(b);
    if (ka != kb) return m_descending ? ka > kb : ka < kb;
    return a < b;
  }
  void tick() {
    if (++m_steps % kCheckEvery == 0 && m_check) m_check();
  }

  const std::vector<double>& m_keys;
  const bool m_descending;
  const std::function<void()>& m_check;
  std::size_t m_steps = 0;
};

}  // namespace

std::vector<std::int32_t> classOrder(const std::vector<double>& keys, bool descending,
                                     const std::function<void()>& check) {
  const std::size_t n = keys.empty() ? 0 : keys.size() - 1;
  std::vector<std::int32_t> order(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = static_cast<std::int32_t>(i + 1);
  BucketSort(keys, descending, check).sort(order.data(), n, kMaxDepth);
  return order;
}

}  // namespace vandrel
