// Pattern classification in expected linear time.
//
// The classes must come out numbered exactly as a scan in pixel order that gives each new
// pattern the next number. A hash table from pattern key to class number does that in one
// pass: the first time a key is met it is stored with the next number, later pixels look it
// up. On full scenes (tens of millions of patterns) the table is far larger than the caches,
// so nearly every lookup is a miss to memory, and what counts is how few, how small and how
// well overlapped those misses are:
//
// - A slot is 8 bytes. The key is first mixed by a bijection of its 56 bits; the top bits of
//   the mixed key pick the home slot, so a slot needs to keep only the rest of them, beside
//   the class number and its distance from home (see PatternTable).
// - The table is sized once from an estimate of the pattern count (HyperLogLog, one
//   streaming pass on two threads) and sits on huge pages (see big_buffer.h), so lookups do
//   not also miss the TLB. It grows should it fill up anyway.
// - Keys are computed and looked up a block at a time: the home slots of the next pixels are
//   prefetched while the current ones are looked up.
//
// Big scenes are numbered by two workers on two threads that share the keys, not the scene:
// each walks the whole scene and looks up only the keys with its parity, in a table of its
// own, so that no pattern is ever stored twice and no table needs to be merged with the
// other (see SharedNumbering). Tried on the 2-core build machines and dropped: two halves
// of the scene with a table each (the halves share few patterns, so both tables end up
// nearly as big as one for the whole scene, and the second half's numbers need a lookup in
// the first table each); one thread computing the keys for the other (handing them across
// cores cost more than computing them); numbering both workers' patterns in step, chunk by
// chunk (the waiting and the second visit to each new slot cost more than they saved).
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>
#include <system_error>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "products/classify_detail.h"

namespace vandrel {
namespace {

// A key has at most seven bytes.
constexpr int kKeyBits = 56;
constexpr std::uint64_t kKeyMask = (std::uint64_t{1} << kKeyBits) - 1;

// A bijection of [0, 2^56) that spreads any structure of the keys over all 56 bits: every
// step (xor with a shift to the right, multiplication by an odd number modulo 2^56) can be
// undone, so different keys always give different mixed keys, and only key 0 gives 0.
std::uint64_t mixKey(std::uint64_t key) {
  key ^= key >> 29;
  key = key * 0x7FB5D329728EA185ULL & kKeyMask;
  key ^= key >> 32;
  key = key * 0x81DADEF4BC2DD44DULL & kKeyMask;
  key ^= key >> 29;
  return key;
}

// The pattern keys of a run of pixels, layer 0 in the most significant used byte. Byte q of
// a key (q = 0 the least significant) comes from layer bands - 1 - q, so eight keys are a
// transpose of eight bytes from each layer.
class KeySource {
 public:
  explicit KeySource(const LS_layers8& layers) : m_bands(layers.size()) {
    for (int j = 0; j < m_bands; ++j) m_planes[j] = layers[j].Pixels.data();
    for (int q = 0; q < m_bands; ++q) m_byte[q] = m_planes[m_bands - 1 - q];
  }

  // Keys of pixels first ... first + count - 1 into `key`.
  void fill(std::size_t first, std::size_t count, std::uint64_t* key) const {
    std::size_t i = 0;
#if defined(__SSE2__)
    for (; i + 8 <= count; i += 8) {
      __m128i r[8];
      for (int q = 0; q < 8; ++q)
        r[q] = m_byte[q] ? _mm_loadl_epi64(reinterpret_cast<const __m128i*>(m_byte[q] + first + i))
                         : _mm_setzero_si128();
      // Bytes q and q + 1 side by side, then four bytes, then whole keys.
      const __m128i b01 = _mm_unpacklo_epi8(r[0], r[1]), b23 = _mm_unpacklo_epi8(r[2], r[3]);
      const __m128i b45 = _mm_unpacklo_epi8(r[4], r[5]), b67 = _mm_unpacklo_epi8(r[6], r[7]);
      const __m128i lo03 = _mm_unpacklo_epi16(b01, b23), hi03 = _mm_unpackhi_epi16(b01, b23);
      const __m128i lo47 = _mm_unpacklo_epi16(b45, b67), hi47 = _mm_unpackhi_epi16(b45, b67);
      auto* out = reinterpret_cast<__m128i*>(key + i);
      _mm_storeu_si128(out, _mm_unpacklo_epi32(lo03, lo47));
      _mm_storeu_si128(out + 1, _mm_unpackhi_epi32(lo03, lo47));
      _mm_storeu_si128(out + 2, _mm_unpacklo_epi32(hi03, hi47));
      _mm_storeu_si128(out + 3, _mm_unpackhi_epi32(hi03, hi47));
    }
#endif
    for (; i < count; ++i) {
      std::uint64_t v = 0;
      for (int j = 0; j < m_bands; ++j) v = (v << 8) | m_planes[j][first + i];
      key[i] = v;
    }
  }

  // For pixels first ... first + count - 1 (count <= 64), bit i set for pixel first + i:
  // `odd` when its key has an odd number of set bits, `nonZero` when its key is not 0.
  // Eight pixels at a time, a byte each in a 64-bit word.
  void parities(std::size_t first, std::size_t count, std::uint64_t& odd,
                std::uint64_t& nonZero) const {
    constexpr std::uint64_t kLow = 0x0101010101010101ULL;
    // Multiplying the low bits of the eight bytes by this gathers them in the top byte, the
    // bit of byte i in bit 56 + i.
    constexpr std::uint64_t kGather = 0x0102040810204080ULL;
    odd = nonZero = 0;
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
      std::uint64_t x = 0, any = 0;
      for (int j = 0; j < m_bands; ++j) {
        std::uint64_t v;
        std::memcpy(&v, m_planes[j] + first + i, sizeof v);
        x ^= v;
        any |= v;
      }
      // Fold each byte onto its lowest bit: the parity of the byte, and whether it is 0.
      x ^= x >> 4;
      x ^= x >> 2;
      x ^= x >> 1;
      any |= any >> 4;
      any |= any >> 2;
      any |= any >> 1;
      odd |= ((x & kLow) * kGather >> 56) << i;
      nonZero |= ((any & kLow) * kGather >> 56) << i;
    }
    for (; i < count; ++i) {
      std::uint8_t x = 0, any = 0;
      for (int j = 0; j < m_bands; ++j) {
        x ^= m_planes[j][first + i];
        any |= m_planes[j][first + i];
      }
      odd |= static_cast<std::uint64_t>(std::popcount(x) & 1) << i;
      nonZero |= static_cast<std::uint64_t>(any != 0) << i;
    }
  }

 private:
  int m_bands;
  const std::uint8_t* m_planes[kMaxBands] = {};
  // m_byte[q]: the layer of key byte q; null above the layers.
  const std::uint8_t* m_byte[8] = {};
};

// Open addressing with linear probing over 2^bits slots of 64 bits. A key is known by its
// mixed key h, whose top `bits` bits are its home slot, so a slot keeps only the other bits
// of h, which with the slot's distance from home give back h. From bit 0, a slot holds the
// distance from home + 1 (8 bits, 0 for a free slot), the class number (`bits` bits: the
// table is never more than three quarters full, so every class it gives fits) and the rest
// of h (56 - bits bits).
class PatternTable {
 public:
  explicit PatternTable(int bits)
      : m_bits(bits),
        m_mask((std::uint64_t{1} << bits) - 1),
        m_classMask(m_mask << 8),
        m_tagShift(8 + bits),
        m_bytes((std::size_t{1} << bits) * sizeof(std::uint64_t)),
        m_slots(static_cast<std::uint64_t*>(allocateBlock(m_bytes, true)), Release{m_bytes}) {}

  void prefetch(std::uint64_t h) const { __builtin_prefetch(m_slots.get() + home(h)); }

  // The class of the key mixed to h (not 0); a key not stored yet is stored with class
  // `fresh`, which must be above every class stored. 0 when the key would go more than 254
  // slots from home: grow the table and try again.
  std::uint64_t findOrStore(std::uint64_t h, std::uint64_t fresh) {
    std::uint64_t* slots = m_slots.get();
    const std::uint64_t classMask = m_classMask, mask = m_mask;
    std::uint64_t i = home(h);
    for (std::uint64_t want = tag(h) | 1;; ++want) {
      const std::uint64_t s = slots[i];
      if ((s & ~classMask) == want) return (s & classMask) >> 8;
      if ((s & 0xFF) == 0) {
        slots[i] = want | fresh << 8;
        ++m_size;
        return fresh;
      }
      if ((want & 0xFF) == 0xFF) return 0;
      i = (i + 1) & mask;
    }
  }

  // The class of the key mixed to h, or 0 when it is not stored.
  std::uint64_t find(std::uint64_t h) const {
    const std::uint64_t* slots = m_slots.get();
    std::uint64_t i = home(h);
    for (std::uint64_t want = tag(h) | 1;; ++want) {
      const std::uint64_t s = slots[i];
      if ((s & ~m_classMask) == want) return (s & m_classMask) >> 8;
      if ((s & 0xFF) == 0 || (want & 0xFF) == 0xFF) return 0;
      i = (i + 1) & m_mask;
    }
  }

  // Calls f(h, class) for every key in the slots [from, to).
  template <class F>
  void forEachIn(std::uint64_t from, std::uint64_t to, F&& f) const {
    const std::uint64_t* slots = m_slots.get();
    for (std::uint64_t i = from; i < to; ++i) {
      const std::uint64_t s = slots[i];
      if ((s & 0xFF) == 0) continue;
      const std::uint64_t home = (i - ((s & 0xFF) - 1)) & m_mask;
      f(home << (kKeyBits - m_bits) | s >> m_tagShift, (s & m_classMask) >> 8);
    }
  }

  std::uint64_t capacity() const { return m_mask + 1; }
  // True when `more` new keys might not fit without the table getting more than three
  // quarters full.
  bool crowded(std::uint64_t more) const { return m_size + more > capacity() / 4 * 3; }

  // The same keys and classes in a table of at least twice the capacity.
  PatternTable grown() const {
    for (int bits = m_bits + 1;; ++bits) {
      if (bits > kMaxBits) throw std::bad_alloc();
      PatternTable bigger(bits);
      bool fits = true;
      forEachIn(0, capacity(), [&](std::uint64_t h, std::uint64_t cls) {
        fits = fits && bigger.findOrStore(h, cls) == cls;
      });
      if (fits) return bigger;
    }
  }

 private:
  static constexpr int kMaxBits = 40;

  std::uint64_t home(std::uint64_t h) const { return h >> (kKeyBits - m_bits); }
  std::uint64_t tag(std::uint64_t h) const { return h << m_tagShift; }

  struct Release {
    std::size_t bytes;
    void operator()(std::uint64_t* p) const noexcept { releaseBlock(p, bytes); }
  };
  int m_bits;
  std::uint64_t m_mask, m_classMask;
  int m_tagShift;
  std::size_t m_bytes;
  std::unique_ptr<std::uint64_t, Release> m_slots;
  std::uint64_t m_size = 0;
};

// The smallest table, in bits, that holds `patterns` while at most three quarters full.
int tableBits(std::size_t patterns) {
  int bits = 8;
  while ((std::size_t{1} << bits) / 4 * 3 < patterns) ++bits;
  return bits;
}

constexpr std::size_t kProgressStep = std::size_t{1} << 20;
// Pixels per block of keys, and how many lookups are prefetched ahead.
constexpr std::size_t kBlock = 64;
constexpr std::size_t kAhead = 16;

// Numbers the patterns of pixels [begin, end) in order of first occurrence with `table`,
// which may hold keys already: classMap[k] for each of them, `count` the highest number
// given. `progress` gets the pixels done of the range.
void classifyRange(const KeySource& keys, std::size_t begin, std::size_t end, PatternTable& table,
                   std::int32_t* classMap, std::int32_t& count, const ProgressFn& progress) {
  struct Pending {
    std::uint64_t h;
    std::size_t k;
  };
  constexpr std::size_t kRing = 64;
  static_assert(kAhead < kRing && std::has_single_bit(kRing));
  Pending ring[kRing];
  std::size_t head = 0, tail = 0;
  const auto lookUp = [&](const Pending& p) __attribute__((always_inline)) {
    const std::uint64_t fresh = static_cast<std::uint64_t>(count) + 1;
    std::uint64_t cls;
    while ((cls = table.findOrStore(p.h, fresh)) == 0) table = table.grown();
    count += cls == fresh;
    classMap[p.k] = static_cast<std::int32_t>(cls);
  };

  alignas(16) std::uint64_t key[kBlock];
  std::size_t nextReport = begin + kProgressStep;
  for (std::size_t first = begin; first < end; first += kBlock) {
    const std::size_t size = std::min(kBlock, end - first);
    if (table.crowded(size + kAhead)) table = table.grown();
    keys.fill(first, size, key);
    for (std::size_t i = 0; i < size; ++i) key[i] = mixKey(key[i]);
    for (std::size_t i = 0; i < size; ++i) {
      if (key[i] == 0) {
        classMap[first + i] = 0;
        continue;
      }
      table.prefetch(key[i]);
      ring[tail++ % kRing] = {key[i], first + i};
      if (tail - head > kAhead) lookUp(ring[head++ % kRing]);
    }
    if (progress && first + size >= nextReport) {
      progress(static_cast<std::int64_t>(first + size - begin),
               static_cast<std::int64_t>(end - begin));
      nextReport += kProgressStep;
    }
  }
  while (head < tail) lookUp(ring[head++ % kRing]);
}

// HyperLogLog over the mixed keys with 2^14 registers: about 1 % off, in one streaming pass.
constexpr int kSketchBits = 14;
using Sketch = std::array<std::uint8_t, std::size_t{1} << kSketchBits>;

// The HyperLogLog registers of the keys of pixels [begin, end).
void sketchKeys(const KeySource& keys, std::size_t begin, std::size_t end, Sketch& rank) {
  alignas(16) std::uint64_t key[kBlock];
  for (std::size_t first = begin; first < end; first += kBlock) {
    const std::size_t size = std::min(kBlock, end - first);
    keys.fill(first, size, key);
    for (std::size_t i = 0; i < size; ++i) {
      if (key[i] == 0) continue;
      const std::uint64_t h = mixKey(key[i]) << (64 - kKeyBits);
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

// Runs work(0) here and work(1) on another thread (or here too, when there is none). What
// either throws (the tables may run out of memory as they grow) is thrown here once both
// are done.
template <class F>
void onTwoThreads(F&& work) {
  std::exception_ptr failed;
  {
    std::jthread other;
    try {
      other = std::jthread([&] {
        try {
          work(1);
        } catch (...) {
          failed = std::current_exception();
        }
      });
    } catch (const std::system_error&) {
      work(1);
    }
    work(0);
  }
  if (failed) std::rethrow_exception(failed);
}

// The estimated number of patterns of the scene; both halves sketched at once, the whole
// scene's registers being the maxima of the two.
std::size_t estimatePatterns(const KeySource& keys, std::size_t n) {
  Sketch first{}, second{};
  const std::size_t split = n / 2;
  onTwoThreads([&](int part) {
    if (part == 0)
      sketchKeys(keys, 0, split, first);
    else
      sketchKeys(keys, split, n, second);
  });
  for (std::size_t j = 0; j < first.size(); ++j) first[j] = std::max(first[j], second[j]);
  return patternsIn(first);
}

// The table for `pixels` pixels with about `patterns` patterns: sized for 3 % more than the
// estimate, so that a table is rarely grown, and never for more patterns than pixels.
PatternTable tableFor(std::size_t pixels, std::size_t patterns) {
  return PatternTable(tableBits(std::min(pixels, patterns + patterns / 32)));
}

// The number of set bits, without relying on a popcount instruction.
unsigned bitCount(std::uint64_t x) {
  x -= (x >> 1) & 0x5555555555555555ULL;
  x = (x & 0x3333333333333333ULL) + ((x >> 2) & 0x3333333333333333ULL);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
  return static_cast<unsigned>((x * 0x0101010101010101ULL) >> 56);
}

// Numbering by two workers that share the keys by the parity of their set bits (as good as
// random for real band values), each with a table of its own and both walking the whole
// scene. They share nothing while they do: anything both wrote to the same cache line would
// make each store wait for the other core. Then their numbers are turned into the scene's:
//
// 1. Worker t numbers the patterns of its keys 1, 2, ... by first occurrence (its "local"
//    numbers) and writes, in pixel order, the local number of every pixel of its keys into
//    one array of the scene's size: worker 0 from the front, worker 1 from the back. It marks
//    the pixels of its keys, and those where one of them occurs for the first time, in
//    bitmaps of its own.
// 2. The scene's number of a worker's local pattern i is the rank of its first occurrence
//    among the first occurrences of both workers, read off the two bitmaps: m_scene[t][i].
// 3. Each pixel of worker t's keys takes m_scene[t] of the next local number of t's run;
//    the bitmaps of the workers' pixels tell which run a pixel's number comes from.
// Steps 2 and 3 run on two threads by halves of the scene.
class SharedNumbering {
 public:
  SharedNumbering(const KeySource& keys, std::size_t n, std::size_t patterns,
                  std::int32_t* classMap)
      : m_keys(keys),
        m_n(n),
        m_words((n + 63) / 64),
        m_classMap(classMap),
        m_patterns(patterns),
        m_local(n) {
    for (int t = 0; t < 2; ++t) {
      m_own[t].resize(m_words);
      m_first[t].resize(m_words);
      std::fill(m_first[t].begin(), m_first[t].end(), 0);
    }
  }

  // The number of patterns.
  std::int32_t run(const ProgressFn& progress) {
    onTwoThreads([&](int t) {
      numberShare(t, t == 0 && progress ? ProgressFn([&](std::int64_t done, std::int64_t total) {
                    progress(done * 85 / 100 * static_cast<std::int64_t>(m_n) / total,
                             static_cast<std::int64_t>(m_n));
                  })
                                        : ProgressFn());
    });
    // Steps 2 and 3 each on two threads, by halves of the scene.
    const std::size_t middle = m_words / 2;
    for (int t = 0; t < 2; ++t) m_scene[t].resize(m_count[t] + 1);
    onTwoThreads([&](int part) { rankFirsts(part ? middle : 0, part ? m_words : middle); });
    if (progress) progress(static_cast<std::int64_t>(m_n) * 9 / 10, static_cast<std::int64_t>(m_n));
    onTwoThreads([&](int part) { merge(part ? middle : 0, part ? m_words : middle); });
    return static_cast<std::int32_t>(m_count[0] + m_count[1]);
  }

 private:
  // Step 1 for worker t. Its table is a local of its own thread, fields and all.
  void numberShare(int t, const ProgressFn& progress) {
    PatternTable table = tableFor(m_n, m_patterns / 2);
    std::uint64_t* own = m_own[t].data();
    std::uint64_t* first = m_first[t].data();
    std::uint32_t* out = m_local.data();
    // The next local number goes to out[next], then out[next + step].
    std::ptrdiff_t next = t == 0 ? 0 : static_cast<std::ptrdiff_t>(m_n) - 1;
    const std::ptrdiff_t step = t == 0 ? 1 : -1;
    std::uint64_t count = 0;

    struct Pending {
      std::uint64_t h;
      std::size_t k;
    };
    constexpr std::size_t kRing = 64;
    Pending ring[kRing];
    std::size_t head = 0, tail = 0;
    const auto lookUp = [&](const Pending& p) __attribute__((always_inline)) {
      const std::uint64_t fresh = count + 1;
      std::uint64_t cls;
      while ((cls = table.findOrStore(p.h, fresh)) == 0) table = table.grown();
      if (cls == fresh) {
        count = fresh;
        first[p.k / 64] |= std::uint64_t{1} << (p.k % 64);
      }
      out[next] = static_cast<std::uint32_t>(cls);
      next += step;
    };

    alignas(16) std::uint64_t key[kBlock];
    std::size_t nextReport = kProgressStep;
    for (std::size_t w = 0; w < m_words; ++w) {
      const std::size_t from = w * 64, size = std::min<std::size_t>(64, m_n - from);
      if (table.crowded(size + kAhead)) table = table.grown();
      std::uint64_t odd, nonZero;
      m_keys.parities(from, size, odd, nonZero);
      const std::uint64_t bits = nonZero & (t == 1 ? odd : ~odd);
      own[w] = bits;
      if (bits == 0) continue;
      m_keys.fill(from, size, key);
      for (std::uint64_t m = bits; m; m &= m - 1) {
        const auto i = static_cast<std::size_t>(std::countr_zero(m));
        const std::uint64_t h = mixKey(key[i]);
        table.prefetch(h);
        ring[tail++ % kRing] = {h, from + i};
        if (tail - head > kAhead) lookUp(ring[head++ % kRing]);
      }
      if (progress && from + size >= nextReport) {
        progress(static_cast<std::int64_t>(from + size), static_cast<std::int64_t>(m_n));
        nextReport += kProgressStep;
      }
    }
    while (head < tail) lookUp(ring[head++ % kRing]);
    m_count[t] = count;
    m_pixels[t] =
        static_cast<std::size_t>(t == 0 ? next : static_cast<std::ptrdiff_t>(m_n) - 1 - next);
  }

  // The set bits of `bits` (worker t's or the first occurrences) in the words [0, upTo).
  std::size_t countBefore(const BigVector<std::uint64_t>& bits, std::size_t upTo) const {
    std::size_t c = 0;
    for (std::size_t w = 0; w < upTo; ++w) c += bitCount(bits[w]);
    return c;
  }

  // Step 2 for the first occurrences in the words [from, to): m_scene[t][i], the scene's
  // number of worker t's local pattern i, is the rank of its first occurrence among both
  // workers'. The two bitmaps never share a bit.
  void rankFirsts(std::size_t from, std::size_t to) {
    std::size_t mine[2] = {countBefore(m_first[0], from), countBefore(m_first[1], from)};
    auto rank = static_cast<std::uint32_t>(mine[0] + mine[1]);
    std::uint32_t* scene[2] = {m_scene[0].data(), m_scene[1].data()};
    for (std::size_t w = from; w < to; ++w) {
      const std::uint64_t first0 = m_first[0][w];
      for (std::uint64_t both = first0 | m_first[1][w]; both; both &= both - 1) {
        const std::size_t t = (first0 >> std::countr_zero(both) & 1) ^ 1;
        scene[t][++mine[t]] = ++rank;
      }
    }
  }

  // Step 3 for the pixels of the words [from, to): each pixel of worker t's keys takes
  // the scene's number of the next local number of t's run.
  void merge(std::size_t from, std::size_t to) {
    const std::uint32_t* local = m_local.data();
    const std::uint32_t* scene0 = m_scene[0].data();
    const std::uint32_t* scene1 = m_scene[1].data();
    // Run 0 is local[0, pixels0) in order, run 1 local[n - pixels1, n) backwards.
    const std::uint32_t* run0 = local;
    const std::uint32_t* run1 = local + (m_n - 1);
    std::size_t p0 = countBefore(m_own[0], from), p1 = countBefore(m_own[1], from);
    // Looked up a little ahead, for the scene numbers are read at random.
    constexpr std::size_t kPixelsAhead = 32;
    const std::size_t end0 = m_pixels[0], end1 = m_pixels[1];
    for (std::size_t w = from; w < to; ++w) {
      std::int32_t* out = m_classMap + w * 64;
      const std::size_t size = std::min<std::size_t>(64, m_n - w * 64);
      std::fill_n(out, size, 0);
      for (std::uint64_t m = m_own[0][w]; m; m &= m - 1, ++p0) {
        if (p0 + kPixelsAhead < end0) __builtin_prefetch(scene0 + run0[p0 + kPixelsAhead]);
        out[std::countr_zero(m)] = static_cast<std::int32_t>(scene0[run0[p0]]);
      }
      for (std::uint64_t m = m_own[1][w]; m; m &= m - 1, ++p1) {
        if (p1 + kPixelsAhead < end1) __builtin_prefetch(scene1 + *(run1 - (p1 + kPixelsAhead)));
        out[std::countr_zero(m)] = static_cast<std::int32_t>(scene1[*(run1 - p1)]);
      }
    }
  }

  const KeySource& m_keys;
  std::size_t m_n, m_words;
  std::int32_t* m_classMap;
  std::size_t m_patterns;
  BigVector<std::uint32_t> m_local;
  BigVector<std::uint64_t> m_own[2], m_first[2];
  BigVector<std::uint32_t> m_scene[2];
  // Per worker: its patterns, and the pixels of its keys.
  std::uint64_t m_count[2] = {0, 0};
  std::size_t m_pixels[2] = {0, 0};
};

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
  if (shared) {
    result.count = SharedNumbering(keys, n, patterns, result.ClassMap.data()).run(progress);
  } else {
    PatternTable table = tableFor(n, patterns);
    classifyRange(keys, 0, n, table, result.ClassMap.data(), result.count, progress);
  }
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
