#pragma once
// The lookups of the classification's hash table, each a few lookups behind its prefetch
// (private to the classification).
//
// On full scenes the table is far larger than the caches, so nearly every lookup is a miss to
// memory. The home slot of a key is prefetched when the key is added and looked up kAhead
// keys later, by when it is likely in the cache; the misses of those keys overlap.
#include <bit>
#include <cstddef>
#include <cstdint>

#include "products/classify/table.h"

namespace vandrel::detail {

// Pixels per block of keys, and how many lookups are prefetched ahead.
constexpr std::size_t kBlock = 64;
constexpr std::size_t kAhead = 16;
// How often, in pixels, a numbering reports its progress.
constexpr std::size_t kProgressStep = std::size_t{1} << 20;

// Numbers keys in the order they are added: a key met for the first time gets the next
// number after count(). Calls done(k, cls, isNew) for each key, in the same order, once its
// lookup is made: k the pixel it was added with, cls its number, isNew whether it got it
// just now. `table` is grown when a key does not fit.
template <class Done>
class PrefetchedNumbering {
 public:
  PrefetchedNumbering(PatternTable& table, Done done) : m_table(table), m_done(done) {}

  // Makes room for `more` keys about to be added, growing the table when it would get
  // crowded.
  void reserve(std::size_t more) {
    if (m_table.crowded(more + kAhead)) m_table = m_table.grown();
  }

  // Adds the key mixed to h (not 0) of pixel k.
  __attribute__((always_inline)) void add(std::uint64_t h, std::size_t k) {
    m_table.prefetch(h);
    m_ring[m_tail++ % kRing] = {h, k};
    if (m_tail - m_head > kAhead) lookUp(m_ring[m_head++ % kRing]);
  }

  // Makes the lookups still pending.
  void finish() {
    while (m_head < m_tail) lookUp(m_ring[m_head++ % kRing]);
  }

  // The highest number given.
  std::uint64_t count() const { return m_count; }

 private:
  struct Pending {
    std::uint64_t h;
    std::size_t k;
  };
  static constexpr std::size_t kRing = 64;
  static_assert(kAhead < kRing && std::has_single_bit(kRing));

  __attribute__((always_inline)) void lookUp(const Pending& p) {
    const std::uint64_t fresh = m_count + 1;
    std::uint64_t cls;
    while ((cls = m_table.findOrStore(p.h, fresh)) == 0) m_table = m_table.grown();
    m_count += cls == fresh;
    m_done(p.k, cls, cls == fresh);
  }

  PatternTable& m_table;
  Done m_done;
  Pending m_ring[kRing];
  std::size_t m_head = 0, m_tail = 0;
  std::uint64_t m_count = 0;
};

}  // namespace vandrel::detail
