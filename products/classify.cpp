// Pattern classification in expected linear time.
//
// The classes must come out numbered exactly as a scan in pixel order that gives each new
// pattern the next number. A hash table from pattern key to class number does that in one
// pass: the first time a key is met it is inserted with the next number, later pixels look
// it up. On full scenes (tens of millions of patterns) the table is far larger than the
// caches, so almost every lookup is a miss to memory; the pass therefore works in batches,
// computing the keys and home slots of the next batch and prefetching those slots while the
// current batch is being looked up. The table sits on huge pages (see big_buffer.h), so the
// misses do not also miss the TLB.
//
// Spreading the keys over cache-sized hash partitions first and numbering the partitions on
// two threads gives the same classes, but on the 2-core build machines it was no faster:
// its six streaming passes cost about what the random lookups of the single table save
// (see bench/README.md).
#include <algorithm>
#include <cstring>
#include <memory>

#include "products/products.h"

namespace vandrel {
namespace {

std::uint64_t mixKey(std::uint64_t key) {
  key ^= key >> 31;
  key *= 0x7FB5D329728EA185ULL;
  key ^= key >> 27;
  key *= 0x81DADEF4BC2DD44DULL;
  key ^= key >> 33;
  return key;
}

// The pattern keys of a run of pixels, layer 0 in the most significant used byte, computed a
// batch at a time so that the per-layer loops vectorise.
class KeySource {
 public:
  explicit KeySource(const LS_layers8& layers) : m_bands(layers.size()) {
    for (int j = 0; j < m_bands; ++j) m_planes[j] = layers[j].Pixels.data();
  }
  // Keys of pixels first ... first + count - 1 into `key`.
  void fill(std::size_t first, std::size_t count, std::uint64_t* key) const {
    for (std::size_t i = 0; i < count; ++i) key[i] = 0;
    for (int j = 0; j < m_bands; ++j) {
      const std::uint8_t* p = m_planes[j] + first;
      for (std::size_t i = 0; i < count; ++i) key[i] = (key[i] << 8) | p[i];
    }
  }

 private:
  int m_bands;
  const std::uint8_t* m_planes[kMaxBands] = {};
};

// Open addressing with linear probing. A slot is three 32-bit words, the 64-bit key and the
// class number, so a probe usually touches a single cache line. Key 0 (a pixel that is 0 in
// every band) is never stored and marks a free slot.
class SceneTable {
 public:
  // Room for `pixels` distinct keys at a load factor of at most 2/3.
  explicit SceneTable(std::size_t pixels)
      : m_capacity(pixels + pixels / 2 + 64),
        m_bytes(m_capacity * kSlotWords * sizeof(std::uint32_t)),
        m_words(static_cast<std::uint32_t*>(allocateBlock(m_bytes, true)), Release{m_bytes}) {}

  // The home slot: the high half of (hash x capacity), so any capacity works.
  std::uint64_t home(std::uint64_t key) const {
    return static_cast<std::uint64_t>((static_cast<unsigned __int128>(mixKey(key)) * m_capacity) >>
                                      64);
  }

  void prefetch(std::uint64_t slot) const {
    const std::uint32_t* p = m_words.get() + slot * kSlotWords;
    __builtin_prefetch(p);
    __builtin_prefetch(p + kSlotWords - 1);
  }

  // The class of `key` (not 0), probing from its home slot; a key not seen before is stored
  // with class ++count.
  std::int32_t classOf(std::uint64_t key, std::uint64_t slot, std::int32_t& count) {
    for (;;) {
      std::uint32_t* p = m_words.get() + slot * kSlotWords;
      std::uint64_t stored;
      std::memcpy(&stored, p, sizeof stored);
      if (stored == key) return static_cast<std::int32_t>(p[2]);
      if (stored == 0) {
        std::memcpy(p, &key, sizeof key);
        p[2] = static_cast<std::uint32_t>(++count);
        return count;
      }
      if (++slot == m_capacity) slot = 0;
    }
  }

 private:
  static constexpr std::size_t kSlotWords = 3;
  struct Release {
    std::size_t bytes;
    void operator()(std::uint32_t* p) const noexcept { releaseBlock(p, bytes); }
  };
  std::uint64_t m_capacity;
  std::size_t m_bytes;
  std::unique_ptr<std::uint32_t, Release> m_words;
};

constexpr std::size_t kProgressStep = std::size_t{1} << 20;

void classifyTable(const KeySource& keys, std::size_t n, std::int32_t* classMap,
                   std::int32_t& count, const ProgressFn& progress) {
  SceneTable table(n);
  // Pixels per batch: the prefetch distance.
  constexpr std::size_t kBatch = 32;
  struct Batch {
    std::uint64_t key[kBatch];
    std::uint64_t slot[kBatch];
  } batches[2];
  auto prepare = [&](Batch& b, std::size_t first, std::size_t size) {
    keys.fill(first, size, b.key);
    for (std::size_t i = 0; i < size; ++i) {
      b.slot[i] = table.home(b.key[i]);
      table.prefetch(b.slot[i]);
    }
  };
  std::size_t next = std::min(kBatch, n);
  prepare(batches[0], 0, next);
  std::size_t nextReport = kProgressStep;
  for (std::size_t first = 0, cur = 0; first < n; cur ^= 1) {
    const std::size_t size = next - first;
    const std::size_t ahead = std::min(kBatch, n - next);
    if (ahead) prepare(batches[cur ^ 1], next, ahead);
    const Batch& b = batches[cur];
    for (std::size_t i = 0; i < size; ++i)
      classMap[first + i] = b.key[i] ? table.classOf(b.key[i], b.slot[i], count) : 0;
    first = next;
    next += ahead;
    if (progress && first >= nextReport) {
      progress(static_cast<std::int64_t>(first), static_cast<std::int64_t>(n));
      nextReport += kProgressStep;
    }
  }
}

}  // namespace

Classification ClassifyPatterns(const LS_layers8& layers, const ProgressFn& progress) {
  if (auto why = classificationRefusal(layers)) throw EProductRefused(*why);
  const std::size_t n = layers[0].Pixels.size();
  Classification result;
  result.ClassMap.resize(n);
  classifyTable(KeySource(layers), n, result.ClassMap.data(), result.count, progress);
  if (progress) progress(static_cast<std::int64_t>(n), static_cast<std::int64_t>(n));
  return result;
}

}  // namespace vandrel
