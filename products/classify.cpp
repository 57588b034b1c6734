// Pattern classification in expected linear time.
//
// The classes must come out numbered exactly as a scan in pixel order that gives each new
// pattern the next number. Two ways give that numbering:
//
// Plain: one hash table from pattern key to class number, filled in one pass over the
// pixels; the first time a key is met it gets the next number. Simple, and fast while the
// table fits in the caches. On full scenes (tens of millions of patterns) it does not, and
// nearly every lookup becomes a miss to main memory; prefetching a batch ahead hides only
// part of that.
//
// Partitioned, for big scenes: the keys are first spread by the top bits of their hash over
// a few thousand partitions (in pixel order within each), so that each partition can be
// numbered with a small table that stays in the cache. A partition numbers its patterns in
// its own order of first occurrence and notes the pixel where each first occurs. The global
// class of a pattern is then the rank of that pixel among all first-occurrence pixels, which
// a bitmap over the pixels with running bit counts answers. A last pass in pixel order
// takes each pixel's class from its partition, whose entries it meets in the same order.
// Every pass streams through memory; the partition passes split the pixels and the
// numbering splits the partitions between threads.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "products/classify_detail.h"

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
// block at a time so that the per-layer loops vectorise.
class KeySource {
 public:
  explicit KeySource(const LS_layers8& layers) : m_bands(layers.size()) {
    for (int j = 0; j < m_bands; ++j) m_planes[j] = layers[j].Pixels.data();
  }
  static constexpr std::size_t kBlock = 256;

  // Keys of pixels first ... first + count - 1 (count <= kBlock) into `key`.
  void fill(std::size_t first, std::size_t count, std::uint64_t* key) const {
    for (std::size_t i = 0; i < count; ++i) key[i] = 0;
    for (int j = 0; j < m_bands; ++j) {
      const std::uint8_t* p = m_planes[j] + first;
      for (std::size_t i = 0; i < count; ++i) key[i] = (key[i] << 8) | p[i];
    }
  }

  // Calls f(k, key) for every pixel k in [begin, end) in order.
  template <class F>
  void forEach(std::size_t begin, std::size_t end, F&& f) const {
    std::uint64_t key[kBlock];
    for (std::size_t first = begin; first < end; first += kBlock) {
      const std::size_t count = std::min(kBlock, end - first);
      fill(first, count, key);
      for (std::size_t i = 0; i < count; ++i) f(first + i, key[i]);
    }
  }

 private:
  int m_bands;
  const std::uint8_t* m_planes[kMaxBands] = {};
};

// ---- Plain: one table for the whole scene ----------------------------------------------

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

constexpr std::size_t kProgressStep = std::size_t{1} << 22;

void classifyPlain(const KeySource& keys, std::size_t n, std::int32_t* classMap,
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

// ---- Partitioned ------------------------------------------------------------------------

// Runs work(t) for t = 0 ... threads - 1, t = 0 on the calling thread.
template <class F>
void onThreads(int threads, F&& work) {
  std::vector<std::jthread> others;
  for (int t = 1; t < threads; ++t) others.emplace_back([&work, t] { work(t); });
  work(0);
}

// A small table numbering the patterns of one partition 0, 1, 2, ... in order of first
// occurrence; it grows as needed and is reused for the next partition.
class PartitionTable {
 public:
  // Clears the table for a partition of `entries` keys.
  void reset(std::size_t entries) {
    std::size_t capacity = 64;
    while (capacity < 2 * std::min<std::size_t>(entries, kStartCap)) capacity *= 2;
    if (capacity != m_slots.size())
      m_slots.assign(capacity, Slot{});
    else
      std::fill(m_slots.begin(), m_slots.end(), Slot{});
    m_size = 0;
  }

  // The local number of `key` (not 0); `isNew` tells whether it was met for the first time.
  std::uint32_t numberOf(std::uint64_t key, std::uint64_t hash, bool& isNew) {
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
      Slot& s = m_slots[slot];
      if (s.key == key) {
        isNew = false;
        return s.number;
      }
      if (s.key == 0) {
        isNew = true;
        s = Slot{key, static_cast<std::uint32_t>(m_size)};
        if (++m_size * 2 > m_slots.size()) grow();
        return static_cast<std::uint32_t>(m_size - 1);
      }
    }
  }

 private:
  static constexpr std::size_t kStartCap = std::size_t{1} << 15;
  struct Slot {
    std::uint64_t key = 0;
    std::uint32_t number = 0;
  };
  void grow() {
    std::vector<Slot> old(m_slots.size() * 2);
    old.swap(m_slots);
    const std::size_t mask = m_slots.size() - 1;
    for (const Slot& s : old) {
      if (s.key == 0) continue;
      std::size_t slot = mixKey(s.key) & mask;
      while (m_slots[slot].key != 0) slot = (slot + 1) & mask;
      m_slots[slot] = s;
    }
  }
  std::vector<Slot> m_slots;
  std::size_t m_size = 0;
};

void classifyPartitioned(const KeySource& keys, std::size_t n, std::int32_t* classMap,
                         std::int32_t& count, const ProgressFn& progress, int bits, int threads) {
  const std::size_t parts = std::size_t{1} << bits;
  const int shift = 64 - bits;
  auto partitionOf = [shift](std::uint64_t hash) {
    return static_cast<std::size_t>(hash >> shift);
  };
  auto report = [&](double share) {
    if (progress)
      progress(static_cast<std::int64_t>(share * static_cast<double>(n)),
               static_cast<std::int64_t>(n));
  };

  // Pixel ranges of the threads, on 64-pixel boundaries so that each owns whole bitmap words.
  std::vector<std::size_t> rangeStart(threads + 1);
  for (int t = 0; t <= threads; ++t)
    rangeStart[t] = t == threads ? n : (n / threads * t) & ~std::size_t{63};
  // Within a pass over the pixels, the calling thread reports how far it got in its range,
  // as a share between `from` and `to` of the whole work.
  auto tick = [&](int t, std::size_t k, double from, double to) {
    if (t != 0 || (k & (kProgressStep - 1)) != 0 || !progress) return;
    report(from + (to - from) * static_cast<double>(k - rangeStart[0]) /
                      static_cast<double>(std::max<std::size_t>(1, rangeStart[1] - rangeStart[0])));
  };

  // 1. Entries per partition and thread.
  std::vector<std::size_t> counts(static_cast<std::size_t>(threads) * parts, 0);
  onThreads(threads, [&](int t) {
    std::size_t* c = counts.data() + static_cast<std::size_t>(t) * parts;
    keys.forEach(rangeStart[t], rangeStart[t + 1], [&](std::size_t k, std::uint64_t key) {
      tick(t, k, 0.0, 0.15);
      if (key) ++c[partitionOf(mixKey(key))];
    });
  });
  report(0.15);

  // Partition p holds entries partStart[p] ... partStart[p + 1] - 1: first thread 0's
  // pixels of it, then thread 1's, so each partition keeps pixel order.
  std::vector<std::size_t> partStart(parts + 1);
  std::vector<std::size_t> cursor(static_cast<std::size_t>(threads) * parts);
  std::size_t total = 0;
  for (std::size_t p = 0; p < parts; ++p) {
    partStart[p] = total;
    for (int t = 0; t < threads; ++t) {
      cursor[static_cast<std::size_t>(t) * parts + p] = total;
      total += counts[static_cast<std::size_t>(t) * parts + p];
    }
  }
  partStart[parts] = total;

  // 2. Spread the keys and their pixel numbers over the partitions.
  BigVector<std::uint64_t> entryKey(total);
  BigVector<std::uint32_t> entryValue(total);  // pixel number, later class number
  const std::vector<std::size_t> threadStart = cursor;
  onThreads(threads, [&](int t) {
    std::size_t* c = cursor.data() + static_cast<std::size_t>(t) * parts;
    keys.forEach(rangeStart[t], rangeStart[t + 1], [&](std::size_t k, std::uint64_t key) {
      tick(t, k, 0.15, 0.4);
      if (!key) return;
      const std::size_t at = c[partitionOf(mixKey(key))]++;
      entryKey[at] = key;
      entryValue[at] = static_cast<std::uint32_t>(k);
    });
  });
  report(0.4);

  // 3. Number each partition's patterns by first occurrence. firstPixel holds, from
  // partStart[p] on, the pixel where each of partition p's patterns first occurs (pixel
  // order, as the partition's entries are); entryValue becomes the local number.
  BigVector<std::uint32_t> firstPixel(total);
  std::vector<std::size_t> distinct(parts, 0);
  std::atomic<std::size_t> nextPart{0};
  constexpr std::size_t kPartsPerGrab = 16;
  // Runs work(t, p) for every partition p, the threads t taking runs of partitions in turn.
  auto eachPartition = [&](auto&& work) {
    onThreads(threads, [&](int t) {
      for (;;) {
        const std::size_t from = nextPart.fetch_add(kPartsPerGrab);
        if (from >= parts) break;
        for (std::size_t p = from; p < std::min(parts, from + kPartsPerGrab); ++p) work(t, p);
      }
    });
    nextPart = 0;
  };
  std::vector<PartitionTable> tables(threads);
  eachPartition([&](int t, std::size_t p) {
    PartitionTable& table = tables[t];
    const std::size_t begin = partStart[p], end = partStart[p + 1];
    table.reset(end - begin);
    std::size_t found = 0;
    for (std::size_t i = begin; i < end; ++i) {
      bool isNew = false;
      const std::uint32_t local = table.numberOf(entryKey[i], mixKey(entryKey[i]), isNew);
      if (isNew) firstPixel[begin + found++] = entryValue[i];
      entryValue[i] = local;
    }
    distinct[p] = found;
  });
  entryKey = {};
  tables = {};
  report(0.7);

  // 4. Mark the first-occurrence pixels in a bitmap (each thread its own pixel range, so no
  // word is written by two threads), then count the marks before every word.
  const std::size_t words = n / 64 + 1;
  BigVector<std::uint64_t> firstBits(words);
  std::fill(firstBits.begin(), firstBits.end(), 0);
  onThreads(threads, [&](int t) {
    const std::size_t lo = rangeStart[t], hi = rangeStart[t + 1];
    for (std::size_t p = 0; p < parts; ++p)
      for (std::size_t j = partStart[p]; j < partStart[p] + distinct[p]; ++j) {
        const std::size_t k = firstPixel[j];
        if (k >= lo && k < hi) firstBits[k >> 6] |= std::uint64_t{1} << (k & 63);
      }
  });
  BigVector<std::uint32_t> marksBefore(words);
  std::uint64_t marks = 0;
  for (std::size_t w = 0; w < words; ++w) {
    marksBefore[w] = static_cast<std::uint32_t>(marks);
    marks += static_cast<std::uint64_t>(std::popcount(firstBits[w]));
  }
  count = static_cast<std::int32_t>(marks);

  // 5. Local numbers to classes: the class of a pattern is 1 + the number of first
  // occurrences before its own.
  eachPartition([&](int, std::size_t p) {
    const std::size_t begin = partStart[p], end = partStart[p + 1];
    std::uint32_t* classOfLocal = firstPixel.data() + begin;
    for (std::size_t j = 0; j < distinct[p]; ++j) {
      const std::size_t k = classOfLocal[j];
      const std::uint64_t below = firstBits[k >> 6] & ((std::uint64_t{1} << (k & 63)) - 1);
      classOfLocal[j] = marksBefore[k >> 6] + static_cast<std::uint32_t>(std::popcount(below)) + 1;
    }
    for (std::size_t i = begin; i < end; ++i) entryValue[i] = classOfLocal[entryValue[i]];
  });
  report(0.8);

  // 6. Pixel order again: each pixel takes the next entry of its partition.
  onThreads(threads, [&](int t) {
    std::vector<std::size_t> c(threadStart.begin() + static_cast<std::ptrdiff_t>(t * parts),
                               threadStart.begin() + static_cast<std::ptrdiff_t>((t + 1) * parts));
    keys.forEach(rangeStart[t], rangeStart[t + 1], [&](std::size_t k, std::uint64_t key) {
      tick(t, k, 0.8, 1.0);
      classMap[k] = key ? static_cast<std::int32_t>(entryValue[c[partitionOf(mixKey(key))]++]) : 0;
    });
  });
}

}  // namespace

namespace detail {

Classification classifyPatterns(const LS_layers8& layers, const ProgressFn& progress,
                                ClassifyTuning tuning) {
  if (auto why = classificationRefusal(layers)) throw EProductRefused(*why);
  const std::size_t n = layers[0].Pixels.size();
  const KeySource keys(layers);
  Classification result;
  result.ClassMap.resize(n);

  int bits = tuning.partitionBits;
  if (bits < 0) {
    // Partitions of about 8192 entries; scenes of up to a million pixels use one table.
    bits = 0;
    if (n > (std::size_t{1} << 20))
      while (bits < 14 && (n >> bits) > 8192) ++bits;
  }
  int threads = tuning.threads;
  if (threads <= 0)
    threads = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));

  if (bits == 0)
    classifyPlain(keys, n, result.ClassMap.data(), result.count, progress);
  else
    classifyPartitioned(keys, n, result.ClassMap.data(), result.count, progress, bits, threads);
  if (progress) progress(static_cast<std::int64_t>(n), static_cast<std::int64_t>(n));
  return result;
}

}  // namespace detail

Classification ClassifyPatterns(const LS_layers8& layers, const ProgressFn& progress) {
  return detail::classifyPatterns(layers, progress, {});
}

}  // namespace vandrel
