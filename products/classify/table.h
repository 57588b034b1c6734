#pragma once
// The hash table from mixed pattern key to class number (private to the classification).
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/memory.h"
#include "products/classify/keys.h"

namespace vandrel::detail {

// One slot of a table of 2^bits slots is 64 bits. A key is known by its mixed key h, whose
// top `bits` bits are its home slot, so a slot keeps only the other 56 - bits bits of h,
// which with the slot's distance from home give back h. From bit 0:
//
//   | probe: distance from home + 1, 0 for a free slot | class number | rest of h |
//   | kProbeBits                                       | bits         | 56 - bits |
//
// The class field has as many bits as the home slot: the table is never more than three
// quarters full, so every class number it hands out fits.
struct SlotLayout {
  static constexpr int kProbeBits = 8;
  static constexpr std::uint64_t kProbeMask = (std::uint64_t{1} << kProbeBits) - 1;
  // A key goes at most this many slots from home (its probe field then holds kProbeMask).
  static constexpr std::uint64_t kMaxDistance = kProbeMask - 1;
  // Tables of 2^8 to 2^kMaxBits slots.
  static constexpr int kMinBits = 8;
  static constexpr int kMaxBits = 40;

  int bits;

  constexpr std::uint64_t homeMask() const { return (std::uint64_t{1} << bits) - 1; }
  constexpr std::uint64_t classMask() const { return homeMask() << kProbeBits; }
  constexpr int restShift() const { return kProbeBits + bits; }

  constexpr std::uint64_t home(std::uint64_t h) const { return h >> (kKeyBits - bits); }
  // The slot of h at `distance` from its home, holding class `cls`.
  constexpr std::uint64_t slot(std::uint64_t h, std::uint64_t distance, std::uint64_t cls) const {
    return h << restShift() | cls << kProbeBits | (distance + 1);
  }
  // The fields of slot s (not free) at index i.
  constexpr std::uint64_t classOf(std::uint64_t s) const { return (s & classMask()) >> kProbeBits; }
  constexpr std::uint64_t mixedKeyOf(std::uint64_t s, std::uint64_t i) const {
    const std::uint64_t home = (i - ((s & kProbeMask) - 1)) & homeMask();
    return home << (kKeyBits - bits) | s >> restShift();
  }
};

// The three fields fill the slot exactly, whatever the table's size, and the shifts stay
// below 64 bits.
static_assert(SlotLayout::kProbeBits + kKeyBits == 64);
static_assert(SlotLayout::kMinBits > 0 && SlotLayout::kMaxBits < kKeyBits);
// A full slot is never 0, the value of a free one, and probing stops before the distance
// runs into the class field.
static_assert(SlotLayout{SlotLayout::kMinBits}.slot(0, 0, 0) != 0);
static_assert(SlotLayout{8}.slot(0, SlotLayout::kMaxDistance, 0) == SlotLayout::kProbeMask);
// Every field comes back as stored, at both ends of the table sizes and at the largest
// values the fields hold.
constexpr bool slotsRoundTrip(int bits, std::uint64_t h, std::uint64_t distance,
                              std::uint64_t cls) {
  const SlotLayout l{bits};
  const std::uint64_t i = (l.home(h) + distance) & l.homeMask();
  const std::uint64_t s = l.slot(h, distance, cls);
  return l.classOf(s) == cls && l.mixedKeyOf(s, i) == h && (s & SlotLayout::kProbeMask) != 0;
}
static_assert(slotsRoundTrip(SlotLayout::kMinBits, kKeyMask, SlotLayout::kMaxDistance, 255));
static_assert(slotsRoundTrip(SlotLayout::kMaxBits, kKeyMask, SlotLayout::kMaxDistance,
                             (std::uint64_t{1} << SlotLayout::kMaxBits) - 1));
static_assert(slotsRoundTrip(20, 0x00AB'CDEF'0123'4567, 3, 0x5A5A5));
// A key whose home is the last slot wraps to slot 0 and still comes back.
static_assert(slotsRoundTrip(12, kKeyMask, 1, 1));

// Open addressing with linear probing over 2^bits slots of the layout above.
class PatternTable {
 public:
  // Throws std::bad_alloc.
  explicit PatternTable(int bits);

  void prefetch(std::uint64_t h) const { __builtin_prefetch(m_slots.get() + m_layout.home(h)); }

  // The class of the key mixed to h (not 0); a key not stored yet is stored with class
  // `fresh`, which must be above every class stored. 0 when the key would go more than
  // kMaxDistance slots from home: grow the table and try again.
  std::uint64_t findOrStore(std::uint64_t h, std::uint64_t fresh) {
    std::uint64_t* slots = m_slots.get();
    const std::uint64_t classMask = m_layout.classMask(), mask = m_layout.homeMask();
    std::uint64_t i = m_layout.home(h);
    // The slot h would take here but for its class; the probe field counts up as it goes.
    for (std::uint64_t want = m_layout.slot(h, 0, 0);; ++want) {
      const std::uint64_t s = slots[i];
      if ((s & ~classMask) == want) return m_layout.classOf(s);
      if ((s & SlotLayout::kProbeMask) == 0) {
        slots[i] = want | fresh << SlotLayout::kProbeBits;
        ++m_size;
        return fresh;
      }
      if ((want & SlotLayout::kProbeMask) == SlotLayout::kProbeMask) return 0;
      i = (i + 1) & mask;
    }
  }

  std::uint64_t capacity() const { return m_layout.homeMask() + 1; }
  // True when `more` new keys might not fit without the table getting more than three
  // quarters full.
  bool crowded(std::uint64_t more) const { return m_size + more > capacity() / 4 * 3; }

  // The same keys and classes in a table of at least twice the capacity. Throws
  // std::bad_alloc, also past the largest table.
  PatternTable grown() const;

 private:
  struct Release {
    std::size_t bytes;
    void operator()(std::uint64_t* p) const noexcept { releaseBlock(p, bytes); }
  };
  SlotLayout m_layout;
  std::unique_ptr<std::uint64_t, Release> m_slots;
  std::uint64_t m_size = 0;
};

// The table for `pixels` pixels with about `patterns` patterns: sized for 3 % more than the
// estimate, so that a table is rarely grown, and never for more patterns than pixels.
PatternTable tableFor(std::size_t pixels, std::size_t patterns);

}  // namespace vandrel::detail
