// Numbering by two workers that share the keys by the parity of their set bits (as good as
// random for real band values), each with a table of its own and both walking the whole
// scene, so that no pattern is ever stored twice and no table needs to be merged with the
// other. They share nothing while they do: anything both wrote to the same cache line would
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
#include "products/classify/shared_numbering.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <functional>

#include "core/memory.h"
#include "products/classify/lookup.h"
#include "products/classify/table.h"
#include "products/classify/two_threads.h"

namespace vandrel::detail {
namespace {

// The number of set bits, without relying on a popcount instruction.
unsigned bitCount(std::uint64_t x) {
  x -= (x >> 1) & 0x5555555555555555ULL;
  x = (x & 0x3333333333333333ULL) + ((x >> 2) & 0x3333333333333333ULL);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
  return static_cast<unsigned>((x * 0x0101010101010101ULL) >> 56);
}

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
    // Only worker 0 reports; when its report throws (the user cancelled), worker 1 stops at
    // its next step too instead of numbering the rest of its share.
    onTwoThreads([&](int t) {
      numberShare(t, t == 0 && progress ? ProgressFn([&](std::int64_t done, std::int64_t total) {
                    try {
                      progress(done * 85 / 100 * static_cast<std::int64_t>(m_n) / total,
                               static_cast<std::int64_t>(m_n));
                    } catch (...) {
                      m_stop.store(true, std::memory_order_relaxed);
                      throw;
                    }
                  })
                                        : ProgressFn());
    });
    // Steps 2 and 3 each on two threads, by halves of the scene. Step 3 writes every pixel:
    // its first half reports (and so hears a Cancel) between blocks of words, and the other
    // half stops at its next block when that report threw.
    const std::size_t middle = m_words / 2;
    for (int t = 0; t < 2; ++t) m_scene[t].resize(m_count[t] + 1);
    onTwoThreads([&](int part) { rankFirsts(part ? middle : 0, part ? m_words : middle); });
    const auto reachedMerge = [&] {
      try {
        progress(static_cast<std::int64_t>(m_n) * 9 / 10, static_cast<std::int64_t>(m_n));
      } catch (...) {
        m_stop.store(true, std::memory_order_relaxed);
        throw;
      }
    };
    if (progress) reachedMerge();
    onTwoThreads([&](int part) {
      merge(part ? middle : 0, part ? m_words : middle,
            part == 0 && progress ? std::function<void()>(reachedMerge) : std::function<void()>());
    });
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
    PrefetchedNumbering numbering(
        table, [&](std::size_t k, std::uint64_t cls, bool isNew) __attribute__((always_inline)) {
          if (isNew) first[k / 64] |= std::uint64_t{1} << (k % 64);
          out[next] = static_cast<std::uint32_t>(cls);
          next += step;
        });

    alignas(16) std::uint64_t key[kBlock];
    std::size_t nextReport = kProgressStep;
    for (std::size_t w = 0; w < m_words; ++w) {
      const std::size_t from = w * 64, size = std::min<std::size_t>(64, m_n - from);
      numbering.reserve(size);
      std::uint64_t odd, nonZero;
      m_keys.parities(from, size, odd, nonZero);
      const std::uint64_t bits = nonZero & (t == 1 ? odd : ~odd);
      own[w] = bits;
      if (bits == 0) continue;
      m_keys.fill(from, size, key);
      for (std::uint64_t m = bits; m; m &= m - 1) {
        const auto i = static_cast<std::size_t>(std::countr_zero(m));
        numbering.add(mixKey(key[i]), from + i);
      }
      if (from + size >= nextReport) {
        if (progress)
          progress(static_cast<std::int64_t>(from + size), static_cast<std::int64_t>(m_n));
        if (m_stop.load(std::memory_order_relaxed)) return;
        nextReport += kProgressStep;
      }
    }
    numbering.finish();
    m_count[t] = numbering.count();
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
  // the scene's number of the next local number of t's run. `check` is called, and m_stop
  // looked at, before each kMergeBlock words.
  void merge(std::size_t from, std::size_t to, const std::function<void()>& check) {
    constexpr std::size_t kMergeBlock = std::size_t{1} << 15;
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
      if ((w - from) % kMergeBlock == 0) {
        if (m_stop.load(std::memory_order_relaxed)) return;
        if (check) check();
      }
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
  std::atomic<bool> m_stop{false};
};

}  // namespace

std::int32_t numberBySharedKeys(const KeySource& keys, std::size_t n, std::size_t patterns,
                                std::int32_t* classMap, const ProgressFn& progress) {
  return SharedNumbering(keys, n, patterns, classMap).run(progress);
}

}  // namespace vandrel::detail
