// Pattern classification in expected linear time.
//
// The classes must come out numbered exactly as a scan in pixel order that gives each new
// pattern the next number. A hash table from pattern key to class number does that in one
// pass: the first time a key is met it is inserted with the next number, later pixels look
// it up. On full scenes (tens of millions of patterns) the table is far larger than the
// caches, so almost every lookup is a miss to memory; the pass therefore works in batches,
// computing the keys and home slots of the next batch and prefetching those slots while the
// current batch is being looked up. The table sits on huge pages (see big_buffer.h), so the
// misses do not also miss the TLB. It is sized from an estimate of the pattern count, made
// in a first pass over the scene on two threads, and grows should it fill up anyway.
//
// Big scenes are numbered in two halves at once, one table each; the second half's numbers
// are then mapped onto the scene's (see classifyHalves), which costs one lookup per pattern
// of the second half and one pass over its pixels.
//
// Spreading the keys over cache-sized hash partitions first and numbering the partitions on
// two threads gives the same classes, but on the 2-core build machines it was no faster:
// its six streaming passes cost about what the random lookups of the single table save
// (see bench/README.md).
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>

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
  explicit SceneTable(std::size_t capacity)
      : m_capacity(std::max<std::size_t>(capacity, kMinCapacity)),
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
        ++m_size;
        return count;
      }
      if (++slot == m_capacity) slot = 0;
    }
  }

  // The class of `key`, or 0 when it is not in the table.
  std::int32_t find(std::uint64_t key) const {
    for (std::uint64_t slot = home(key);;) {
      const std::uint32_t* p = m_words.get() + slot * kSlotWords;
      std::uint64_t stored;
      std::memcpy(&stored, p, sizeof stored);
      if (stored == key) return static_cast<std::int32_t>(p[2]);
      if (stored == 0) return 0;
      if (++slot == m_capacity) slot = 0;
    }
  }

  // Calls f(key, class) for every key in the slots [from, to) of the table's capacity.
  template <class F>
  void forEachIn(std::uint64_t from, std::uint64_t to, F&& f) const {
    for (std::uint64_t slot = from; slot < to; ++slot) {
      const std::uint32_t* p = m_words.get() + slot * kSlotWords;
      std::uint64_t key;
      std::memcpy(&key, p, sizeof key);
      if (key != 0) f(key, static_cast<std::int32_t>(p[2]));
    }
  }
  std::uint64_t capacity() const { return m_capacity; }

  // More than four fifths full: probes get long, and a batch more of new keys must still fit.
  bool crowded() const { return m_size * 5 > m_capacity * 4; }

  // The same keys and classes in a table of twice the capacity.
  SceneTable grown() const {
    SceneTable bigger(m_capacity * 2);
    for (std::uint64_t slot = 0; slot < m_capacity; ++slot) {
      const std::uint32_t* p = m_words.get() + slot * kSlotWords;
      std::uint64_t key;
      std::memcpy(&key, p, sizeof key);
      if (key == 0) continue;
      std::uint64_t to = bigger.home(key);
      std::uint32_t* q;
      for (;;) {
        q = bigger.m_words.get() + to * kSlotWords;
        std::uint64_t stored;
        std::memcpy(&stored, q, sizeof stored);
        if (stored == 0) break;
        if (++to == bigger.m_capacity) to = 0;
      }
      std::memcpy(q, p, kSlotWords * sizeof(std::uint32_t));
    }
    bigger.m_size = m_size;
    return bigger;
  }

 private:
  // Small enough for tiny scenes, big enough that a batch of new keys always finds room.
  static constexpr std::size_t kMinCapacity = 256;
  static constexpr std::size_t kSlotWords = 3;
  struct Release {
    std::size_t bytes;
    void operator()(std::uint32_t* p) const noexcept { releaseBlock(p, bytes); }
  };
  std::uint64_t m_capacity;
  std::size_t m_bytes;
  std::unique_ptr<std::uint32_t, Release> m_words;
  std::size_t m_size = 0;
};

constexpr std::size_t kProgressStep = std::size_t{1} << 20;
// Pixels per batch: the prefetch distance.
constexpr std::size_t kBatch = 32;

// HyperLogLog over the hashed keys with 2^14 registers: about 1 % off, in one streaming pass.
constexpr int kSketchBits = 14;
using Sketch = std::array<std::uint8_t, std::size_t{1} << kSketchBits>;

// The HyperLogLog registers of the keys of pixels [begin, end).
void sketchKeys(const KeySource& keys, std::size_t begin, std::size_t end, Sketch& rank) {
  std::uint64_t key[kBatch];
  for (std::size_t first = begin; first < end; first += kBatch) {
    const std::size_t size = std::min(kBatch, end - first);
    keys.fill(first, size, key);
    for (std::size_t i = 0; i < size; ++i) {
      if (key[i] == 0) continue;
      const std::uint64_t h = mixKey(key[i]);
      const std::uint64_t rest = (h << kSketchBits) | (std::uint64_t{1} << (kSketchBits - 1));
      std::uint8_t& r = rank[h >> (64 - kSketchBits)];
      r = std::max(r, static_cast<std::uint8_t>(std::countl_zero(rest) + 1));
    }
  }
}

// The estimated number of patterns in the sketch's keys.
std::size_t patternsIn(const Sketch& rank) {
  constexpr std::size_t kRegisters = std::tuple_size_v<Sketch>;
  double sum = 0;
  std::size_t empty = 0;
  for (std::uint8_t r : rank) {
    sum += std::ldexp(1.0, -r);
    empty += r == 0;
  }
  const double m = static_cast<double>(kRegisters);
  double estimate = 0.7213 / (1 + 1.079 / m) * m * m / sum;
  if (estimate <= 2.5 * m && empty > 0) estimate = m * std::log(m / static_cast<double>(empty));
  return static_cast<std::size_t>(estimate);
}

// Estimated pattern counts of the pixels before `split`, from `split` on, and of all.
struct PatternEstimate {
  std::size_t before = 0, after = 0, all = 0;
};

PatternEstimate estimatePatterns(const KeySource& keys, std::size_t n, std::size_t split) {
  // Both parts at once; the whole scene's registers are the maxima of the two.
  Sketch first{}, second{};
  {
    std::jthread other;
    try {
      other = std::jthread([&] { sketchKeys(keys, split, n, second); });
    } catch (const std::system_error&) {
      sketchKeys(keys, split, n, second);  // no thread to be had: both parts here
    }
    sketchKeys(keys, 0, split, first);
  }
  PatternEstimate e;
  e.before = patternsIn(first);
  e.after = patternsIn(second);
  for (std::size_t j = 0; j < first.size(); ++j) first[j] = std::max(first[j], second[j]);
  e.all = patternsIn(first);
  return e;
}

// A table's first capacity for `pixels` pixels with about `patterns` patterns: 1.5 slots per
// pattern, so that a scene with fewer patterns than pixels does not pay for memory it never
// uses (on the build machines every megabyte touched for the first time costs
// milliseconds), and never more than every pixel a pattern of its own would need.
std::size_t capacityFor(std::size_t pixels, std::size_t patterns) {
  return std::min(pixels + pixels / 2 + 64, patterns / 2 * 3 + 1024);
}

// Numbers the patterns of pixels [begin, end) 1, 2, ... in order of first occurrence with
// `table`, which may hold keys already: classMap[k] for each of them, `count` the highest
// number given. `progress` gets the pixels done of the range.
void classifyRange(const KeySource& keys, std::size_t begin, std::size_t end, SceneTable& table,
                   std::int32_t* classMap, std::int32_t& count, const ProgressFn& progress) {
  struct Batch {
    std::uint64_t key[kBatch];
    std::uint64_t slot[kBatch];
  } batches[2];
  auto homes = [&](Batch& b, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
      b.slot[i] = table.home(b.key[i]);
      table.prefetch(b.slot[i]);
    }
  };
  std::size_t next = std::min(begin + kBatch, end);
  keys.fill(begin, next - begin, batches[0].key);
  homes(batches[0], next - begin);
  std::size_t nextReport = begin + kProgressStep;
  for (std::size_t first = begin, cur = 0; first < end; cur ^= 1) {
    const std::size_t size = next - first;
    const std::size_t ahead = std::min(kBatch, end - next);
    if (ahead) {
      keys.fill(next, ahead, batches[cur ^ 1].key);
      homes(batches[cur ^ 1], ahead);
    }
    const Batch& b = batches[cur];
    for (std::size_t i = 0; i < size; ++i)
      classMap[first + i] = b.key[i] ? table.classOf(b.key[i], b.slot[i], count) : 0;
    if (table.crowded()) {
      table = table.grown();
      homes(batches[cur ^ 1], ahead);
    }
    first = next;
    next += ahead;
    if (progress && first >= nextReport) {
      progress(static_cast<std::int64_t>(first - begin), static_cast<std::int64_t>(end - begin));
      nextReport += kProgressStep;
    }
  }
}

// Runs work(0) here and work(1) on another thread (or here too, when there is none).
template <class F>
void onTwoThreads(F&& work) {
  std::jthread other;
  try {
    other = std::jthread([&] { work(1); });
  } catch (const std::system_error&) {
    work(1);
  }
  work(0);
}

// Two halves of the scene at once, each with a table of its own; then the second half's
// numbers are turned into the scene's: a pattern that the first half has keeps the first
// half's class, the others follow the first half's count in their order of first occurrence
// in the second half, which is their order in the whole scene.
void classifyHalves(const KeySource& keys, std::size_t n, std::size_t split,
                    const PatternEstimate& estimate, std::int32_t* classMap, std::int32_t& count,
                    const ProgressFn& progress) {
  SceneTable firstTable(capacityFor(split, estimate.before));
  std::int32_t firstCount = 0, secondCount = 0;
  {
    SceneTable secondTable(capacityFor(n - split, estimate.after));
    onTwoThreads([&](int half) {
      if (half == 0)
        classifyRange(keys, 0, split, firstTable, classMap, firstCount,
                      progress ? ProgressFn([&](std::int64_t done, std::int64_t total) {
                        progress(done * 8 / 10 * static_cast<std::int64_t>(n) / total,
                                 static_cast<std::int64_t>(n));
                      })
                               : ProgressFn());
      else
        classifyRange(keys, split, n, secondTable, classMap, secondCount, {});
    });

    // classOf[c]: the scene's class of the second half's class c; 0 until known.
    BigVector<std::int32_t> classOf(static_cast<std::size_t>(secondCount) + 1);
    std::fill(classOf.begin(), classOf.end(), 0);
    const std::uint64_t middle = secondTable.capacity() / 2;
    onTwoThreads([&](int part) {
      secondTable.forEachIn(part ? middle : 0, part ? secondTable.capacity() : middle,
                            [&](std::uint64_t key, std::int32_t c) {
                              classOf[static_cast<std::size_t>(c)] = firstTable.find(key);
                            });
    });
    count = firstCount;
    for (std::size_t c = 1; c < classOf.size(); ++c)
      if (classOf[c] == 0) classOf[c] = ++count;
    if (progress) progress(static_cast<std::int64_t>(n) * 9 / 10, static_cast<std::int64_t>(n));

    const std::size_t quarter = split + ((n - split) / 2 & ~std::size_t{63});
    onTwoThreads([&](int part) {
      for (std::size_t k = part ? quarter : split; k < (part ? n : quarter); ++k)
        classMap[k] = classOf[static_cast<std::size_t>(classMap[k])];
    });
  }
}

// Scenes up to this many pixels take one table on one thread.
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
  std::int32_t* classMap = result.ClassMap.data();
  // Halves split on a 64-pixel boundary, so that the threads never share a cache line.
  const std::size_t split = n / 2 & ~std::size_t{63};
  const bool halves =
      tuning.halves.value_or(n > kOneTablePixels && std::thread::hardware_concurrency() > 1) &&
      split > 0;
  if (halves) {
    const PatternEstimate estimate =
        tuning.capacity ? PatternEstimate{tuning.capacity, tuning.capacity, tuning.capacity}
                        : estimatePatterns(keys, n, split);
    classifyHalves(keys, n, split, estimate, classMap, result.count, progress);
  } else {
    std::size_t capacity = tuning.capacity;
    if (capacity == 0)
      capacity = n > kOneTablePixels ? capacityFor(n, estimatePatterns(keys, n, split).all)
                                     : capacityFor(n, n);
    SceneTable table(capacity);
    classifyRange(keys, 0, n, table, classMap, result.count, progress);
  }
  if (progress) progress(static_cast<std::int64_t>(n), static_cast<std::int64_t>(n));
  return result;
}

std::size_t estimatedPatterns(const LS_layers8& layers) {
  const std::size_t n = layers[0].Pixels.size();
  return estimatePatterns(KeySource(layers), n, n / 2).all;
}

}  // namespace detail

Classification ClassifyPatterns(const LS_layers8& layers, const ProgressFn& progress) {
  return detail::classifyPatterns(layers, progress, {});
}

}  // namespace vandrel
