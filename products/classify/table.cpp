/*
 * Sizes, allocates and grows the classification's hash tables: grown() rebuilds each full slot's
 * mixed key from its index and probe distance, then stores it with its class in a table with more
 * bits. It tries more bits again whenever a key would land too far from home.
 */
#include "products/classify/table.h"

#include <algorithm>
#include <new>

namespace vandrel::detail {

PatternTable::PatternTable(int bits)
    : m_layout{bits},
      m_slots(static_cast<std::uint64_t*>(
                  allocateBlock((std::size_t{1} << bits) * sizeof(std::uint64_t), true)),
              Release{(std::size_t{1} << bits) * sizeof(std::uint64_t)}) {}

PatternTable PatternTable::grown() const {
  for (int bits = m_layout.bits + 1;; ++bits) {
    if (bits > SlotLayout::kMaxBits) throw std::bad_alloc();
    PatternTable bigger(bits);
    bool fits = true;
    const std::uint64_t* slots = m_slots.get();
    for (std::uint64_t i = 0; i < capacity() && fits; ++i) {
      const std::uint64_t s = slots[i];
      if ((s & SlotLayout::kProbeMask) == 0) continue;
      const std::uint64_t cls = m_layout.classOf(s);
      // findOrStore returns 0 when the key would go past kMaxDistance, so this size fails and the
      // next one is tried.
      fits = bigger.findOrStore(m_layout.mixedKeyOf(s, i), cls) == cls;
    }
    if (fits) return bigger;
  }
}

namespace {

// The smallest table, in bits, that holds `patterns` while at most three quarters full.
int tableBits(std::size_t patterns) {
  int bits = SlotLayout::kMinBits;
  while ((std::size_t{1} << bits) / 4 * 3 < patterns) ++bits;
  return bits;
}

}  // namespace

PatternTable tableFor(std::size_t pixels, std::size_t patterns) {
  // For example, 1000 pixels with 1000 patterns give min(1000, 1031) = 1000, and tableBits picks
  // 11 bits, since three quarters of 2048 slots (1536) is the first size to hold 1000.
  return PatternTable(tableBits(std::min(pixels, patterns + patterns / 32)));
}

}  // namespace vandrel::detail
