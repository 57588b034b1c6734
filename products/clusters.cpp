// k-means on the levels of the valid pixels.
//
// Every step works on a set of weighted points: the distinct patterns with their pixel counts,
// the cells of a coarse grid over the level space with their pixel counts and level sums, or
// the pixels themselves. An iteration costs the number of points, not of pixels, and a
// pattern's pixels all go where the pattern goes, so the iteration on patterns gives exactly
// the iteration on pixels (the sums are integers; the centres are rounded to 1/64 level the
// same way in both).
//
// Full scenes of seven 8-bit bands have nearly as many patterns as pixels. There the starts
// run on the coarse cells (a few thousand, each entering with the exact sums of its pixels,
// so the sum of squares that picks the start is the pixels' own), and the start kept is then
// iterated on the pixels until it meets the stop rule.
//
// Iterations are Lloyd's, with one bound per point as in Hamerly's method: how much nearer
// its centre is than any other, less how far the centres have moved since. While that stays
// above 0 the point cannot change cluster and its distances are not computed again; near the
// end of an iteration few points are. The bound decides only what is computed, never the
// outcome: a point whose bound runs out is assigned afresh, exactly.
#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <thread>
#include <type_traits>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "products/classify/keys.h"
#include "products/classify/two_threads.h"
#include "products/classify_detail.h"
#include "products/cluster_detail.h"

namespace vandrel {
namespace detail {
namespace {

// A point not yet assigned (and a pixel of fill, which never is).
constexpr std::uint8_t kUnassigned = 255;
// Point sets of at least this many points are iterated on two threads.
constexpr std::size_t kTwoThreadPoints = std::size_t{1} << 20;
// Progress is reported (and a cancel noticed) about every this many points.
constexpr std::size_t kTick = std::size_t{1} << 20;

// SplitMix64: a small generator of our own, so that a seed gives the same numbers with any
// standard library.
class SplitMix64 {
 public:
  explicit SplitMix64(std::uint64_t seed) : m_state(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // Uniform in [0, bound), bound > 0: draws below 2^64 mod bound are redrawn.
  std::uint64_t below(std::uint64_t bound) {
    const std::uint64_t threshold = (0 - bound) % bound;
    for (;;) {
      const std::uint64_t x = next();
      if (x >= threshold) return x % bound;
    }
  }

 private:
  std::uint64_t m_state;
};

// Progress of the whole clustering as a share of kUnits, never decreasing.
class Steps {
 public:
  static constexpr std::int64_t kUnits = 1000000;
  explicit Steps(const ProgressFn& fn) : m_fn(fn) {}
  void at(double share) {
    if (!m_fn) return;
    const auto units = static_cast<std::int64_t>(std::clamp(share, 0.0, 1.0) * kUnits);
    m_done = std::max(m_done, units);
    m_fn(m_done, kUnits);
  }
  // A ProgressFn that maps its own done/total onto [from, to].
  ProgressFn part(double from, double to) {
    return [this, from, to](std::int64_t done, std::int64_t total) {
      at(from + (to - from) * (total > 0 ? static_cast<double>(done) / total : 1.0));
    };
  }
  bool active() const { return static_cast<bool>(m_fn); }

 private:
  const ProgressFn& m_fn;
  std::int64_t m_done = 0;
};

// A pass shared by two threads where the first reports progress (and so hears a Cancel, by
// the report throwing): the second then stops at its next look instead of finishing its half.
class SharedStop {
 public:
  // Thread 0.
  template <class Report>
  void report(Report&& r) {
    try {
      r();
    } catch (...) {
      m_stop.store(true, std::memory_order_relaxed);
      throw;
    }
  }
  // Thread 1: throws once thread 0's report threw (onTwoThreads then passes thread 0's
  // exception on and drops this one).
  void look() const {
    if (m_stop.load(std::memory_order_relaxed)) throw Stopped{};
  }

 private:
  struct Stopped {};
  std::atomic<bool> m_stop{false};
};

// Pixels between two looks at a SharedStop in the passes over every pixel.
constexpr std::size_t kLookEvery = std::size_t{1} << 20;

// A set of weighted points. Point i is at planes[j][i] (its levels, rounded where it stands
// for several pixels); it weighs weights[i] pixels (1 without weights) whose level sums are
// sums[i x bands + j] (weight x level without sums).
struct PointSet {
  int bands = 0;
  std::size_t size = 0;
  const std::uint8_t* planes[kMaxBands] = {};
  const std::uint64_t* weights = nullptr;
  const std::uint64_t* sums = nullptr;

  std::uint64_t weight(std::size_t i) const { return weights ? weights[i] : 1; }
  std::uint64_t sum(std::size_t i, int j) const {
    return sums ? sums[i * bands + j] : weight(i) * planes[j][i];
  }
};

// A table of points with its storage.
struct PointTable {
  int bands = 0;
  std::vector<std::uint8_t> planes[kMaxBands];
  std::vector<std::uint64_t> weights;  // empty: 1 each
  std::vector<std::uint64_t> sums;     // empty: weight x level

  PointSet view() const {
    PointSet set;
    set.bands = bands;
    set.size = planes[0].size();
    for (int j = 0; j < bands; ++j) set.planes[j] = planes[j].data();
    set.weights = weights.empty() ? nullptr : weights.data();
    set.sums = sums.empty() ? nullptr : sums.data();
    return set;
  }
};

// The label and slack of n points from the smallest and the second smallest of their squared
// distances and the centre of the smallest: the slack is how much nearer that centre is than
// the second nearest, in 1/16 level, rounded down and two units less, one for the rounding of
// the roots and one for that of the drifts (see iterate()), at most 255 (0 on a tie). Inlined into
// both kinds of nearestInBlock, which so agree to the bit (the roots are vectorised: this file is
// built without errno for them).
inline void labelsAndSlacks(const std::int32_t* b1, const std::int32_t* b2, const std::int32_t* lab,
                            int n, std::uint8_t* label, std::uint8_t* slack) {
  for (int i = 0; i < n; ++i) {
    label[i] = static_cast<std::uint8_t>(lab[i]);
    const float s = (std::sqrt(static_cast<float>(b2[i])) - std::sqrt(static_cast<float>(b1[i]))) *
                        (16.0f / kCentreScale) -
                    2.0f;
    slack[i] = static_cast<std::uint8_t>(std::clamp(s, 0.0f, 255.0f));
  }
}

}  // namespace

// The distances are integers, so that every instruction set finds the same centre; the
// compiler vectorises the loops over the block.
void nearestInBlockPlain(const std::uint8_t (*lv)[kNearestBlock], int bands, int n,
                         const std::int32_t* centres, int k, std::uint8_t* label,
                         std::uint8_t* slack) {
  alignas(64) std::int32_t b1[kNearestBlock], b2[kNearestBlock], lab[kNearestBlock],
      d[kNearestBlock];
  for (int i = 0; i < n; ++i) {
    b1[i] = b2[i] = std::numeric_limits<std::int32_t>::max();
    lab[i] = 0;
  }
  for (int c = 0; c < k; ++c) {
    for (int i = 0; i < n; ++i) d[i] = 0;
    for (int j = 0; j < bands; ++j) {
      const std::int32_t cj = centres[c * kMaxBands + j];
      const std::uint8_t* l = lv[j];
      for (int i = 0; i < n; ++i) {
        const std::int32_t e = std::int32_t{l[i]} * kCentreScale - cj;
        d[i] += e * e;
      }
    }
    for (int i = 0; i < n; ++i) {
      const std::int32_t x = d[i];
      b2[i] = std::min(b2[i], std::max(b1[i], x));
      lab[i] = x < b1[i] ? c : lab[i];
      b1[i] = std::min(b1[i], x);
    }
  }
  labelsAndSlacks(b1, b2, lab, n, label, slack);
}

#if defined(__x86_64__)
namespace {

// nearestInBlock for AVX2, 8 points at a time, kept in registers over all centres: two bands
// per instruction, as pairs of 16-bit differences squared and added into 32 bits. A
// difference is within +-255 x kCentreScale, and even eight such squares sum below 2^31.
template <int Pairs>
__attribute__((target("avx2"))) void nearestInBlockAvx2(const std::uint8_t (*lv)[kNearestBlock],
                                                        int bands, int n,
                                                        const std::int32_t* centres, int k,
                                                        std::uint8_t* label, std::uint8_t* slack) {
  static_assert(255 * kCentreScale < 32768 && 8LL * (255 * kCentreScale) * (255 * kCentreScale) <
                                                  std::numeric_limits<std::int32_t>::max());
  // Each centre's bands 2p and 2p + 1 as one 32-bit value, the lower band in the low half.
  alignas(32) std::int32_t pair[kMaxClusters][Pairs];
  for (int c = 0; c < k; ++c) {
    for (int p = 0; p < Pairs; ++p) {
      const std::int32_t* centre = centres + c * kMaxBands;
      const std::int32_t high = 2 * p + 1 < bands ? centre[2 * p + 1] : 0;
      pair[c][p] = centre[2 * p] | (high << 16);
    }
  }
  alignas(32) std::int32_t b1[kNearestBlock], b2[kNearestBlock], lab[kNearestBlock];
  const __m128i scale = _mm_set1_epi16(kCentreScale);
  for (int i = 0; i < n; i += 8) {
    __m256i x[Pairs];
    for (int p = 0; p < Pairs; ++p) {
      const __m128i low = _mm_mullo_epi16(
          _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(lv[2 * p] + i))),
          scale);
      const __m128i high =
          2 * p + 1 < bands
              ? _mm_mullo_epi16(_mm_cvtepu8_epi16(_mm_loadl_epi64(
                                    reinterpret_cast<const __m128i*>(lv[2 * p + 1] + i))),
                                scale)
              : _mm_setzero_si128();
      x[p] = _mm256_set_m128i(_mm_unpackhi_epi16(low, high), _mm_unpacklo_epi16(low, high));
    }
    __m256i first = _mm256_set1_epi32(std::numeric_limits<std::int32_t>::max());
    __m256i second = first;
    __m256i nearest = _mm256_setzero_si256();
    for (int c = 0; c < k; ++c) {
      __m256i e = _mm256_sub_epi16(x[0], _mm256_set1_epi32(pair[c][0]));
      __m256i d = _mm256_madd_epi16(e, e);
      for (int p = 1; p < Pairs; ++p) {
        e = _mm256_sub_epi16(x[p], _mm256_set1_epi32(pair[c][p]));
        d = _mm256_add_epi32(d, _mm256_madd_epi16(e, e));
      }
      second = _mm256_min_epi32(second, _mm256_max_epi32(first, d));
      nearest = _mm256_blendv_epi8(nearest, _mm256_set1_epi32(c), _mm256_cmpgt_epi32(first, d));
      first = _mm256_min_epi32(first, d);
    }
    _mm256_store_si256(reinterpret_cast<__m256i*>(b1 + i), first);
    _mm256_store_si256(reinterpret_cast<__m256i*>(b2 + i), second);
    _mm256_store_si256(reinterpret_cast<__m256i*>(lab + i), nearest);
  }
  labelsAndSlacks(b1, b2, lab, n, label, slack);
}

bool haveAvx2() {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2;
}

}  // namespace
#endif

void nearestInBlock(const std::uint8_t (*lv)[kNearestBlock], int bands, int n,
                    const std::int32_t* centres, int k, std::uint8_t* label, std::uint8_t* slack) {
#if defined(__x86_64__)
  if (haveAvx2()) {
    static_assert(kMaxBands <= 8);
    switch ((bands + 1) / 2) {
      case 1:
        return nearestInBlockAvx2<1>(lv, bands, n, centres, k, label, slack);
      case 2:
        return nearestInBlockAvx2<2>(lv, bands, n, centres, k, label, slack);
      case 3:
        return nearestInBlockAvx2<3>(lv, bands, n, centres, k, label, slack);
      default:
        return nearestInBlockAvx2<4>(lv, bands, n, centres, k, label, slack);
    }
  }
#endif
  nearestInBlockPlain(lv, bands, n, centres, k, label, slack);
}

namespace {

#if defined(__x86_64__)
// The slacks of 32 points less the shrink of their clusters, for at most 16 clusters: the
// shrink is looked up by a byte shuffle, which gives 0 for label 255 (unassigned and fill).
// Bit i of the result is set when point i's slack is now 0.
__attribute__((target("avx2"))) std::uint32_t shrinkSlack32(std::uint8_t* slack,
                                                            const std::uint8_t* label,
                                                            const std::uint8_t* dec16) {
  const __m256i table =
      _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(dec16)));
  const __m256i l = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(label));
  __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(slack));
  v = _mm256_subs_epu8(v, _mm256_shuffle_epi8(table, l));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(slack), v);
  return static_cast<std::uint32_t>(
      _mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_setzero_si256())));
}

// For a block of kNearestBlock points with levels lv[j][t] and clusters label[t] (k <= 16):
// adds each cluster's level sums to sums[c x kMaxBands + j] and its points to counts[c].
__attribute__((target("avx2"))) void blockSums(const std::uint8_t (*lv)[kNearestBlock], int bands,
                                               const std::uint8_t* label, int k, std::int64_t* sums,
                                               std::int64_t* counts) {
  constexpr int kChunks = kNearestBlock / 32;
  const __m256i zero = _mm256_setzero_si256();
  for (int c = 0; c < k; ++c) {
    const __m256i cluster = _mm256_set1_epi8(static_cast<char>(c));
    __m256i in[kChunks];
    int count = 0;
    for (int b = 0; b < kChunks; ++b) {
      in[b] = _mm256_cmpeq_epi8(_mm256_load_si256(reinterpret_cast<const __m256i*>(label + 32 * b)),
                                cluster);
      count += std::popcount(static_cast<std::uint32_t>(_mm256_movemask_epi8(in[b])));
    }
    if (count == 0) continue;
    counts[c] += count;
    for (int j = 0; j < bands; ++j) {
      // Sums of 8 levels in each 64-bit lane.
      __m256i acc = zero;
      for (int b = 0; b < kChunks; ++b) {
        const __m256i x = _mm256_load_si256(reinterpret_cast<const __m256i*>(lv[j] + 32 * b));
        acc = _mm256_add_epi64(acc, _mm256_sad_epu8(_mm256_and_si256(x, in[b]), zero));
      }
      alignas(32) std::int64_t lanes[4];
      _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), acc);
      sums[c * kMaxBands + j] += lanes[0] + lanes[1] + lanes[2] + lanes[3];
    }
  }
}
#endif

// How far a centre moved, in 1/16 level, a little more rather than less (the sums of these
// must not fall short of the true sums in double arithmetic).
double driftOf(const std::int32_t* from, const std::int32_t* to) {
  std::int64_t dd = 0;
  for (int j = 0; j < kMaxBands; ++j) {
    const std::int64_t e = to[j] - from[j];
    dd += e * e;
  }
  if (dd == 0) return 0;
  return std::sqrt(static_cast<double>(dd)) / (kCentreScale / 16) * (1 + 1e-9) + 1e-9;
}

// What the iteration keeps per point and per cluster.
struct LloydState {
  int k = 0;
  BigVector<std::uint8_t> label;  // cluster, or kUnassigned
  BigVector<std::uint8_t> slack;  // 0: assign afresh
  FixedCentres centres;
  FixedCentres previous;  // the centres the slack was last measured from
  // Per cluster, in 1/16 level: how much the slack of its points may have shrunk since the
  // first step, and how much of that has been taken off (the first, rounded up).
  std::vector<double> shrunk;
  std::vector<std::uint64_t> taken;
  std::vector<std::int64_t> sums, counts;
  int iterations = 0;
  bool settled = false;  // the stop rule was met
};

// What one range of points adds to the clusters in one step, per cluster and for the points
// that had none (kUnassigned, a row never read).
// The points that changed cluster are noted, with the cluster they left, up to `cap` of them:
// enough to take back a step that moves so few that the iteration stops.
struct Delta {
  static constexpr std::size_t kRows = std::size_t{kUnassigned} + 1;
  std::vector<std::int64_t> sums = std::vector<std::int64_t>(kRows * kMaxBands, 0);
  std::vector<std::int64_t> counts = std::vector<std::int64_t>(kRows, 0);
  std::uint64_t changed = 0;
  std::vector<std::pair<std::size_t, std::uint8_t>> moves;
  std::size_t cap = 0;
};

// The points of a step whose slack ran out, gathered until they fill a block, then assigned
// afresh together.
class Reassignment {
 public:
  Reassignment(const PointSet& pts, LloydState& st, Delta& delta)
      : m_pts(pts), m_st(st), m_delta(delta) {
    for (int j = pts.bands; j < kMaxBands; ++j) std::fill_n(m_lv[j], kNearestBlock, 0);
  }

  // Points first + picked[t], t < m, in this order.
  void add(std::size_t first, const std::uint32_t* picked, int m) {
    if (m == kNearestBlock && m_size == 0) {
      // A whole block: its levels are the planes' own.
      for (int j = 0; j < m_pts.bands; ++j) std::copy_n(m_pts.planes[j] + first, m, m_lv[j]);
      for (int t = 0; t < m; ++t) m_at[t] = first + t;
      m_size = m;
      assign();
      return;
    }
    for (int done = 0; done < m;) {
      const int take = std::min(m - done, kNearestBlock - m_size);
      for (int j = 0; j < m_pts.bands; ++j) {
        const std::uint8_t* plane = m_pts.planes[j] + first;
        for (int t = 0; t < take; ++t) m_lv[j][m_size + t] = plane[picked[done + t]];
      }
      for (int t = 0; t < take; ++t) m_at[m_size + t] = first + picked[done + t];
      m_size += take;
      done += take;
      if (m_size == kNearestBlock) assign();
    }
  }

  // Assigns the points gathered so far.
  void assign() {
    if (m_size == 0) return;
    // Whole groups of 16 for the vector code; the rest of the last group is left over.
    const int n = (m_size + 15) & ~15;
    for (int j = 0; j < m_pts.bands; ++j) std::fill(m_lv[j] + m_size, m_lv[j] + n, 0);
    nearestInBlock(m_lv, m_pts.bands, n, m_st.centres.data(), m_st.k, m_label, m_slack);
    if (m_pts.weights)
      settle<true>();
    else if (!enrolled())
      settle<false>();
    m_size = 0;
  }

 private:
  // A whole block of single points that had no cluster yet (as in a first step) takes its
  // clusters with each cluster's levels summed 32 points at a time, on AVX2 and up to 16
  // clusters. False when the block is not such.
  bool enrolled() {
#if defined(__x86_64__)
    if (m_size != kNearestBlock || m_st.k > 16 || !haveAvx2()) return false;
    std::uint8_t* label = m_st.label.data();
    std::uint8_t* slack = m_st.slack.data();
    for (int t = 0; t < m_size; ++t)
      if (label[m_at[t]] != kUnassigned) return false;
    for (int t = 0; t < m_size; ++t) {
      const std::size_t i = m_at[t];
      slack[i] = m_slack[t];
      label[i] = m_label[t];
      if (m_delta.moves.size() < m_delta.cap) m_delta.moves.emplace_back(i, kUnassigned);
    }
    blockSums(m_lv, m_pts.bands, m_label, m_st.k, m_delta.sums.data(), m_delta.counts.data());
    m_delta.changed += kNearestBlock;
    return true;
#else
    return false;
#endif
  }

  // Each gathered point takes its new cluster and slack, and what it weighs moves with it.
  // Single pixels move their levels, all kMaxBands of them (0 past the bands), in a loop the
  // compiler unrolls.
  template <bool Weighted>
  void settle() {
    std::uint8_t* label = m_st.label.data();
    std::uint8_t* slack = m_st.slack.data();
    for (int t = 0; t < m_size; ++t) {
      const std::size_t i = m_at[t];
      slack[i] = m_slack[t];
      const std::uint8_t from = label[i], to = m_label[t];
      if (from == to) continue;
      label[i] = to;
      std::int64_t* into = &m_delta.sums[to * kMaxBands];
      std::int64_t* out = &m_delta.sums[from * kMaxBands];
      const std::int64_t w = Weighted ? static_cast<std::int64_t>(m_pts.weights[i]) : 1;
      if (!Weighted) {
        for (int j = 0; j < kMaxBands; ++j) {
          into[j] += m_lv[j][t];
          out[j] -= m_lv[j][t];
        }
      } else {
        for (int j = 0; j < m_pts.bands; ++j) {
          const auto s = static_cast<std::int64_t>(m_pts.sum(i, j));
          into[j] += s;
          out[j] -= s;
        }
      }
      m_delta.counts[to] += w;
      m_delta.counts[from] -= w;
      m_delta.changed += static_cast<std::uint64_t>(w);
      if (m_delta.moves.size() < m_delta.cap) m_delta.moves.emplace_back(i, from);
    }
  }

  const PointSet& m_pts;
  LloydState& m_st;
  Delta& m_delta;
  int m_size = 0;
  alignas(64) std::uint8_t m_lv[kMaxBands][kNearestBlock];
  alignas(64) std::uint8_t m_label[kNearestBlock];
  alignas(64) std::uint8_t m_slack[kNearestBlock];
  std::size_t m_at[kNearestBlock];
};

// One assignment step over points [begin, end). `dec[c]`: how much the slack of a point of
// cluster c shrinks (0 for kUnassigned). `tick` is called with the points done so far, about
// every kTick points, when given.
template <class Tick>
void stepRange(const PointSet& pts, std::size_t begin, std::size_t end, LloydState& st,
               const std::uint8_t* dec, Delta& delta, Tick&& tick) {
  Reassignment pending(pts, st, delta);
  std::uint32_t picked[kNearestBlock];
  const std::uint8_t* label = st.label.data();
  std::uint8_t* slack = st.slack.data();
  std::size_t nextTick = begin + kTick;
  for (std::size_t first = begin; first < end; first += kNearestBlock) {
    const std::size_t len = std::min<std::size_t>(kNearestBlock, end - first);
    int m = 0;
    std::size_t i0 = 0;
#if defined(__x86_64__)
    if (st.k <= 16 && haveAvx2()) {
      for (; i0 + 32 <= len; i0 += 32) {
        for (std::uint32_t zero = shrinkSlack32(slack + first + i0, label + first + i0, dec); zero;
             zero &= zero - 1)
          picked[m++] = static_cast<std::uint32_t>(i0 + std::countr_zero(zero));
      }
    }
#endif
    for (std::size_t i = i0; i < len; ++i) {
      const std::uint8_t s = slack[first + i], d = dec[label[first + i]];
      const std::uint8_t left = s > d ? static_cast<std::uint8_t>(s - d) : 0;
      slack[first + i] = left;
      picked[m] = static_cast<std::uint32_t>(i);
      m += left == 0;
    }
    pending.add(first, picked, m);
    if (first + len >= nextTick) {
      tick(first + len - begin);
      nextTick += kTick;
    }
  }
  pending.assign();
}

// Lloyd's iteration of `st` (labels and slack set up, centres given) until the stop rule or
// `maxIterations` steps. `steps` gets progress from `from` to `to` (none when null).
//
// A step that would move fewer than 1 in `stopShare` of the weight ends the iteration and is
// taken back: the points keep the clusters whose means are the centres, and that step has
// just shown that at most so many of them lie nearer another centre. After maxIterations
// steps the last one stands, with the means of its clusters as the centres.
void iterate(const PointSet& pts, LloydState& st, std::uint64_t totalWeight, int maxIterations,
             Steps* steps, double from, double to, std::uint64_t stopShare = kStopShare) {
  const int k = st.k;
  if (st.sums.empty()) {
    st.sums.assign(static_cast<std::size_t>(k) * kMaxBands, 0);
    st.counts.assign(static_cast<std::size_t>(k), 0);
    st.previous = st.centres;
    st.shrunk.assign(static_cast<std::size_t>(k), 0);
    st.taken.assign(static_cast<std::size_t>(k), 0);
  }
  const bool two = pts.size >= kTwoThreadPoints && std::thread::hardware_concurrency() > 1;
  FixedCentres& previous = st.previous;
  std::uint8_t dec[256] = {};
  for (int step = 1; step <= maxIterations && !st.settled; ++step) {
    const int it = st.iterations + 1;
    // Each cluster's drift, and what a point of cluster c loses: its own centre's drift and
    // the largest of the others'. The slacks lose whole units, so many steps of small drifts
    // can pass before a unit is taken; the slack keeps one unit in hand for this rounding.
    double drift[256] = {};
    double top = 0, second = 0;
    int topAt = -1;
    for (int c = 0; c < k; ++c) {
      drift[c] = driftOf(&previous[c * kMaxBands], &st.centres[c * kMaxBands]);
      if (drift[c] > top) {
        second = top;
        top = drift[c];
        topAt = c;
      } else if (drift[c] > second) {
        second = drift[c];
      }
    }
    for (int c = 0; c < k; ++c) {
      st.shrunk[c] += drift[c] + (c == topAt ? second : top);
      const auto due = static_cast<std::uint64_t>(std::ceil(st.shrunk[c]));
      dec[c] = static_cast<std::uint8_t>(std::min<std::uint64_t>(255, due - st.taken[c]));
      st.taken[c] = due;
    }

    Delta deltas[2];
    for (Delta& d : deltas)
      if (it > 1) d.cap = static_cast<std::size_t>(totalWeight / stopShare) + 1;
    const double stepFrom = from + (to - from) * (step - 1) / maxIterations;
    const double stepTo = from + (to - from) * step / maxIterations;
    const std::size_t half = two ? pts.size / 2 : pts.size;
    SharedStop stop;
    const auto tick = [&](std::size_t done) {
      if (steps)
        stop.report([&] {
          steps->at(stepFrom + (stepTo - stepFrom) * static_cast<double>(done) / half);
        });
    };
    if (two) {
      onTwoThreads([&](int t) {
        if (t == 0)
          stepRange(pts, 0, half, st, dec, deltas[0], tick);
        else
          stepRange(pts, half, pts.size, st, dec, deltas[1],
                    [&stop](std::size_t) { stop.look(); });
      });
    } else {
      stepRange(pts, 0, pts.size, st, dec, deltas[0], tick);
    }
    std::uint64_t changed = 0;
    for (const Delta& d : deltas) changed += d.changed;
    st.iterations = it;
    if (it > 1 && changed * stopShare < totalWeight) {
      for (const Delta& d : deltas)
        for (const auto& [i, from] : d.moves) st.label[i] = from;
      st.settled = true;
      break;
    }
    for (const Delta& d : deltas) {
      for (std::size_t q = 0; q < st.sums.size(); ++q) st.sums[q] += d.sums[q];
      for (std::size_t q = 0; q < st.counts.size(); ++q) st.counts[q] += d.counts[q];
    }
    previous = st.centres;
    for (int c = 0; c < k; ++c)
      if (st.counts[c] > 0)
        for (int j = 0; j < pts.bands; ++j)
          st.centres[c * kMaxBands + j] = fixedMean(st.sums[c * kMaxBands + j], st.counts[c]);
    if (steps) steps->at(stepTo);
  }
}

// A fresh state for a table's points: all unassigned, all to be assigned.
LloydState tableState(const PointSet& pts, int k, FixedCentres centres) {
  LloydState st;
  st.k = k;
  st.label.assign(pts.size, kUnassigned);
  st.slack.assign(pts.size, 0);
  st.centres = std::move(centres);
  return st;
}

std::uint64_t totalWeight(const PointSet& pts) {
  std::uint64_t total = 0;
  for (std::size_t i = 0; i < pts.size; ++i) total += pts.weight(i);
  return total;
}

PointSet pixelPoints(const LS_layers8& layers) {
  PointSet set;
  set.bands = layers.size();
  set.size = layers[0].Pixels.size();
  for (int j = 0; j < set.bands; ++j) set.planes[j] = layers[j].Pixels.data();
  return set;
}

// The distinct patterns of `classes` (numbered by first occurrence) with their pixel counts.
PointTable patternTable(const Classification& classes, const LS_layers8& layers) {
  PointTable t;
  t.bands = layers.size();
  const std::size_t p = static_cast<std::size_t>(classes.count);
  t.weights.assign(p, 0);
  for (int j = 0; j < t.bands; ++j) t.planes[j].resize(p);
  const std::int32_t* map = classes.ClassMap.data();
  for (std::size_t i = 0; i < classes.ClassMap.size(); ++i) {
    const std::int32_t c = map[i];
    if (c == 0) continue;
    if (t.weights[c - 1]++ == 0)
      for (int j = 0; j < t.bands; ++j) t.planes[j][c - 1] = layers[j].Pixels[i];
  }
  return t;
}

// One valid pixel of every run of kSampleStride, at a place within the run that varies from
// run to run (so that no period of the scene lines up with the sample).
constexpr std::size_t kSampleStride = 32;

std::size_t sampledInRun(std::size_t run) {
  return run * kSampleStride + SplitMix64(run).next() % kSampleStride;
}

// The bits per band of the coarse grid: about two million cells in all.
int cellBits(int bands) { return std::clamp(21 / bands, 1, 8); }

// f(std::integral_constant<int, bands>()): loops over the bands get a count the compiler
// knows.
template <int Bands = 1, class F>
void withBandCount(int bands, F&& f) {
  if constexpr (Bands < kMaxBands) {
    if (bands != Bands) return withBandCount<Bands + 1>(bands, std::forward<F>(f));
  }
  f(std::integral_constant<int, Bands>());
}

// Pixels looked at together in the survey.
constexpr std::size_t kSurveyRun = 4096;

// For pixels [first, first + len), len <= kSurveyRun: whether any band is above 0, the sum of
// the squares of the levels, and the index of the coarse cell (bits per band, the first band
// highest).
__attribute__((target_clones("avx2", "default"))) void surveyLevels(
    const std::uint8_t* const* planes, int bands, std::size_t first, std::size_t len, int bits,
    std::uint8_t* any, std::uint32_t* squares, std::uint32_t* cell) {
  std::fill_n(any, len, 0);
  std::fill_n(squares, len, 0);
  std::fill_n(cell, len, 0);
  const int shift = 8 - bits;
  for (int j = 0; j < bands; ++j) {
    const std::uint8_t* p = planes[j] + first;
    for (std::size_t i = 0; i < len; ++i) {
      const std::uint32_t l = p[i];
      any[i] |= p[i];
      squares[i] += l * l;
      cell[i] = (cell[i] << bits) | (l >> shift);
    }
  }
}

// What one pass over the pixels gathers for the way through coarse cells, a sample and the
// pixels:
// - the cells of a grid over the level space, each band's levels cut into 2^bits equal runs:
//   each cell that holds valid pixels, in order of first occurrence, with its pixel count, the
//   exact sums of its pixels' levels and, as its point, their mean levels rounded;
// - the sample: the valid pixels among those that sampledInRun() names, in scene order, as
//   weight-1 points;
// - the pixels' fresh state: all unassigned, valid pixels to be assigned, fill never (its
//   clusters and centres not yet set); the sum of the squares of every valid pixel's levels,
//   and the number of valid pixels.
struct Survey {
  PointTable cells;
  PointTable sample;
  LloydState pixels;
  std::uint64_t squares = 0;
  std::uint64_t valid = 0;
};

// `steps`, when given, gets progress from `from` to `to`.
Survey surveyed(const LS_layers8& layers, int bits, Steps* steps = nullptr, double from = 0,
                double to = 0) {
  const int nb = layers.size();
  const std::size_t n = layers[0].Pixels.size();
  struct Cell {
    std::uint32_t index;
    std::uint64_t count;
    std::uint64_t sum[kMaxBands];
  };
  // Each worker keeps the cells of its half of the pixels in order of first occurrence, found
  // by a map from grid index to position + 1 (0: not met yet), zero-filled from the kernel.
  const std::size_t gridCells = std::size_t{1} << (bits * nb);
  const std::size_t bytes = gridCells * sizeof(std::uint32_t);
  struct Unmap {
    std::size_t bytes;
    void operator()(std::uint32_t* p) const noexcept { unmapHugeBlock(p, bytes); }
  };
  using Grid = std::unique_ptr<std::uint32_t, Unmap>;
  struct Half {
    Grid grid;
    std::vector<Cell> cells;
    std::vector<std::uint8_t> sample[kMaxBands];
    std::uint64_t squares = 0, valid = 0;
  };
  Half halves[2];
  Survey out;
  SharedStop survey;
  out.pixels.label.resize(n);
  out.pixels.slack.resize(n);
  const std::uint8_t* planes[kMaxBands];
  for (int j = 0; j < nb; ++j) planes[j] = layers[j].Pixels.data();
  const auto half = [&](int t) {
    const std::size_t begin = t == 0 ? 0 : n / 2, end = t == 0 ? n / 2 : n;
    Half& mine = halves[t];
    Grid grid(static_cast<std::uint32_t*>(mapHugeBlock(bytes)), Unmap{bytes});
    if (!grid) throw std::bad_alloc();
    std::uint32_t* at = grid.get();
    for (int j = 0; j < nb; ++j) mine.sample[j].reserve((end - begin) / kSampleStride + 1);
    std::size_t run = begin / kSampleStride;
    while (sampledInRun(run) < begin) ++run;
    std::size_t sampled = sampledInRun(run);
    std::uint8_t* label = out.pixels.label.data();
    std::uint8_t* slack = out.pixels.slack.data();
    alignas(64) std::uint8_t any[kSurveyRun];
    alignas(64) std::uint32_t squares[kSurveyRun], index[kSurveyRun];
    for (std::size_t first = begin; first < end; first += kSurveyRun) {
      const std::size_t len = std::min(kSurveyRun, end - first);
      if ((first - begin) % kLookEvery == 0) {
        if (t != 0)
          survey.look();
        else if (steps)
          survey.report([&] {
            steps->at(from + (to - from) * static_cast<double>(first - begin) / (end - begin));
          });
      }
      surveyLevels(planes, nb, first, len, bits, any, squares, index);
      std::uint64_t total = 0, count = 0;
      for (std::size_t i = 0; i < len; ++i) {
        label[first + i] = kUnassigned;
        slack[first + i] = any[i] ? 0 : 255;
        total += squares[i];
        count += any[i] != 0;
      }
      mine.squares += total;
      mine.valid += count;
      withBandCount(nb, [&](auto bands) {
        for (std::size_t i = 0; i < len; ++i) {
          if (any[i] == 0) continue;
          if (at[index[i]] == 0) {
            mine.cells.push_back(Cell{index[i], 0, {}});
            at[index[i]] = static_cast<std::uint32_t>(mine.cells.size());
          }
          Cell& cell = mine.cells[at[index[i]] - 1];
          ++cell.count;
          for (int j = 0; j < bands; ++j) cell.sum[j] += planes[j][first + i];
        }
      });
      for (; sampled < first + len && sampled < end; sampled = sampledInRun(++run)) {
        if (any[sampled - first] == 0) continue;
        for (int j = 0; j < nb; ++j) mine.sample[j].push_back(planes[j][sampled]);
      }
    }
    mine.grid = std::move(grid);
  };
  if (n >= kTwoThreadPoints && std::thread::hardware_concurrency() > 1) {
    onTwoThreads(half);
  } else {
    half(0);
    half(1);
  }
  out.squares = halves[0].squares + halves[1].squares;
  out.valid = halves[0].valid + halves[1].valid;

  // The second half's cells join the first's, new ones after them: the order of one scan.
  std::vector<Cell>& order = halves[0].cells;
  std::uint32_t* at = halves[0].grid.get();
  for (const Cell& cell : halves[1].cells) {
    if (at[cell.index] == 0) {
      order.push_back(cell);
      at[cell.index] = static_cast<std::uint32_t>(order.size());
      continue;
    }
    Cell& into = order[at[cell.index] - 1];
    into.count += cell.count;
    for (int j = 0; j < nb; ++j) into.sum[j] += cell.sum[j];
  }
  PointTable& cells = out.cells;
  cells.bands = nb;
  cells.weights.resize(order.size());
  cells.sums.resize(order.size() * nb);
  for (int j = 0; j < nb; ++j) cells.planes[j].resize(order.size());
  for (std::size_t p = 0; p < order.size(); ++p) {
    const Cell& cell = order[p];
    cells.weights[p] = cell.count;
    for (int j = 0; j < nb; ++j) {
      cells.sums[p * nb + j] = cell.sum[j];
      cells.planes[j][p] =
          static_cast<std::uint8_t>((cell.sum[j] * 2 + cell.count) / (cell.count * 2));
    }
  }

  PointTable& sample = out.sample;
  sample.bands = nb;
  for (int j = 0; j < nb; ++j) {
    sample.planes[j] = std::move(halves[0].sample[j]);
    sample.planes[j].insert(sample.planes[j].end(), halves[1].sample[j].begin(),
                            halves[1].sample[j].end());
  }
  return out;
}

// The squared distances (in levels) of every point from point `at`.
std::vector<std::uint64_t> distancesFrom(const PointSet& pts, std::size_t at) {
  std::vector<std::uint64_t> d(pts.size, 0);
  for (int j = 0; j < pts.bands; ++j) {
    const std::uint8_t* plane = pts.planes[j];
    const std::int32_t a = plane[at];
    for (std::size_t i = 0; i < pts.size; ++i) {
      const std::int32_t e = std::int32_t{plane[i]} - a;
      d[i] += static_cast<std::uint64_t>(e * e);
    }
  }
  return d;
}

// The point that a draw r in [0, sum of weight x d2) falls on.
std::size_t drawn(const PointSet& pts, const std::vector<std::uint64_t>& d2, std::uint64_t r) {
  std::uint64_t acc = 0;
  for (std::size_t i = 0; i < pts.size; ++i) {
    acc += pts.weight(i) * d2[i];
    if (acc > r) return i;
  }
  return pts.size - 1;
}

// Greedy k-means++: the first centre a point drawn by weight; for each next one, 2 + ln k
// candidates drawn by weight x squared distance from the nearest centre so far, of which the
// one that leaves the smallest sum of those is taken. std::nullopt when the points hold fewer
// than k distinct positions.
std::optional<FixedCentres> initialCentres(const PointSet& pts, int k, SplitMix64& rng) {
  const std::size_t n = pts.size;
  const int candidates = 2 + static_cast<int>(std::log(static_cast<double>(k)));
  FixedCentres centres(static_cast<std::size_t>(k) * kMaxBands, 0);
  std::vector<std::uint64_t> d2(n, 1);  // all 1: the first draw is by weight alone
  for (int c = 0; c < k; ++c) {
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < n; ++i) total += pts.weight(i) * d2[i];
    if (total == 0) return std::nullopt;
    std::size_t pick = drawn(pts, d2, rng.below(total));
    std::vector<std::uint64_t> best = distancesFrom(pts, pick);
    if (c > 0) {
      std::uint64_t bestLeft = std::numeric_limits<std::uint64_t>::max();
      for (int t = 0; t < candidates; ++t) {
        const std::size_t at = t == 0 ? pick : drawn(pts, d2, rng.below(total));
        std::vector<std::uint64_t> d = t == 0 ? std::move(best) : distancesFrom(pts, at);
        std::uint64_t left = 0;
        for (std::size_t i = 0; i < n; ++i) {
          d[i] = std::min(d2[i], d[i]);
          left += pts.weight(i) * d[i];
        }
        if (t == 0 || left < bestLeft) {
          bestLeft = left;
          pick = at;
          best = std::move(d);
        }
      }
    }
    for (int j = 0; j < pts.bands; ++j)
      centres[c * kMaxBands + j] = std::int32_t{pts.planes[j][pick]} * kCentreScale;
    d2 = std::move(best);
  }
  return centres;
}

// sum over clusters and bands of sum^2 / count: the sum of squares about the origin less the
// within-cluster sum of squares, so the larger the better. The same on every machine.
double betweenSquares(const std::vector<std::int64_t>& sums,
                      const std::vector<std::int64_t>& counts) {
  double total = 0;
  for (std::size_t c = 0; c < counts.size(); ++c) {
    if (counts[c] <= 0) continue;
    for (int j = 0; j < kMaxBands; ++j) {
      const auto s = static_cast<unsigned __int128>(sums[c * kMaxBands + j]);
      const auto sq = s * s;
      const auto n = static_cast<unsigned __int128>(counts[c]);
      total += static_cast<double>(static_cast<std::uint64_t>(sq / n)) +
               static_cast<double>(static_cast<std::uint64_t>(sq % n)) / counts[c];
    }
  }
  return total;
}

// The start kept among `starts` on a table: its state after the iteration (lowest
// within-cluster sum of squares, the earlier start on a tie). std::nullopt when the table
// holds fewer than k distinct points.
std::optional<LloydState> bestStart(const PointSet& pts, const ClusterRequest& request, int starts,
                                    Steps& steps, double from, double to) {
  SplitMix64 seeds(request.seed);
  const std::uint64_t total = totalWeight(pts);
  std::optional<LloydState> best;
  double bestScore = 0;
  for (int s = 0; s < starts; ++s) {
    SplitMix64 rng(seeds.next());
    const double a = from + (to - from) * s / starts, b = from + (to - from) * (s + 1) / starts;
    std::optional<FixedCentres> centres = initialCentres(pts, request.k, rng);
    if (!centres) return std::nullopt;
    steps.at(a);
    LloydState st = tableState(pts, request.k, std::move(*centres));
    iterate(pts, st, total, kMaxIterations, &steps, a, b);
    const double score = betweenSquares(st.sums, st.counts);
    if (!best || score > bestScore) {
      bestScore = score;
      best = std::move(st);
    }
  }
  return best;
}

// The clustering of n pixels whose clusters labelAt(i) gives (kUnassigned for fill): class
// numbers by first occurrence written into `map` (which labelAt may read, each pixel before
// its own number is written), the count, each class's centre and the sum of squares, of which
// `squares` is the part about the origin.
template <class Label>
Clustering numbered(std::size_t n, Label&& labelAt, const LloydState& st, int bands, double squares,
                    BigVector<std::int32_t> map) {
  Clustering out;
  std::int32_t number[256] = {};
  std::int32_t next = 0;
  // The numbers come from a scan up to the first pixel of the last cluster that holds any;
  // then every pixel is mapped, on two threads for a big scene.
  int held = 0;
  for (int c = 0; c < st.k; ++c) held += st.counts[c] > 0;
  for (std::size_t i = 0; i < n && next < held; ++i) {
    const std::uint8_t l = labelAt(i);
    if (l != kUnassigned && number[l] == 0) number[l] = ++next;
  }
  map.resize(n);
  const auto part = [&](int t) {
    const std::size_t begin = t == 0 ? 0 : n / 2, end = t == 0 ? n / 2 : n;
    for (std::size_t i = begin; i < end; ++i) {
      const std::uint8_t l = labelAt(i);
      map[i] = l == kUnassigned ? 0 : number[l];
    }
  };
  if (n >= kTwoThreadPoints && std::thread::hardware_concurrency() > 1) {
    onTwoThreads(part);
  } else {
    part(0);
    part(1);
  }
  out.classes.ClassMap = std::move(map);
  out.classes.count = next;
  out.centres.resize(static_cast<std::size_t>(next));
  for (int c = 0; c < st.k; ++c) {
    if (number[c] == 0) continue;
    auto& centre = out.centres[number[c] - 1];
    centre.fill(0);
    for (int j = 0; j < bands; ++j)
      centre[j] = static_cast<double>(st.sums[c * kMaxBands + j]) / st.counts[c];
  }
  out.iterations = st.iterations;
  out.sumOfSquares = std::max(0.0, squares - betweenSquares(st.sums, st.counts));
  return out;
}

Clustering byPatterns(const LS_layers8& layers, const ClusterRequest& request, int starts,
                      Steps& steps, Classification patterns) {
  const PointTable table = patternTable(patterns, layers);
  const PointSet pts = table.view();
  steps.at(0.45);
  std::optional<LloydState> best = bestStart(pts, request, starts, steps, 0.45, 0.9);
  if (!best) throw EProductRefused(*clusterRefusal(layers, request.k));
  // A start that has not settled in kMaxIterations steps goes on, as many more at most.
  iterate(pts, *best, totalWeight(pts), kMaxIterations, &steps, 0.9, 0.95);
  double squares = 0;
  for (std::size_t i = 0; i < pts.size; ++i)
    for (int j = 0; j < pts.bands; ++j)
      squares += static_cast<double>(pts.weight(i) * pts.planes[j][i] * pts.planes[j][i]);
  const std::int32_t* map = patterns.ClassMap.data();
  const std::uint8_t* label = best->label.data();
  const std::size_t n = patterns.ClassMap.size();
  return numbered(
      n, [&](std::size_t i) { return map[i] == 0 ? kUnassigned : label[map[i] - 1]; }, *best,
      layers.size(), squares, std::move(patterns.ClassMap));
}

}  // namespace

std::int32_t fixedMean(std::int64_t sum, std::int64_t count) {
  return static_cast<std::int32_t>((sum * 2 * kCentreScale + count) / (2 * count));
}

int nearestCentre(const std::uint8_t* levels, int bands, const FixedCentres& centres) {
  const int k = static_cast<int>(centres.size() / kMaxBands);
  int best = 0;
  std::int64_t bestD = std::numeric_limits<std::int64_t>::max();
  for (int c = 0; c < k; ++c) {
    std::int64_t d = 0;
    for (int j = 0; j < bands; ++j) {
      const std::int64_t e = std::int64_t{levels[j]} * kCentreScale - centres[c * kMaxBands + j];
      d += e * e;
    }
    if (d < bestD) {
      bestD = d;
      best = c;
    }
  }
  return best;
}

Iteration iteratePatterns(const LS_layers8& layers, const FixedCentres& centres,
                          int maxIterations) {
  const Classification patterns = ClassifyPatterns(layers);
  const PointTable table = patternTable(patterns, layers);
  const PointSet pts = table.view();
  LloydState st = tableState(pts, static_cast<int>(centres.size() / kMaxBands), centres);
  iterate(pts, st, totalWeight(pts), maxIterations, nullptr, 0, 1);
  return {st.centres, st.sums, st.counts, st.iterations};
}

Iteration iteratePixels(const LS_layers8& layers, const FixedCentres& centres, int maxIterations) {
  if (auto why = classificationRefusal(layers)) throw EProductRefused(*why);
  Survey survey = surveyed(layers, cellBits(layers.size()));
  LloydState& st = survey.pixels;
  st.k = static_cast<int>(centres.size() / kMaxBands);
  st.centres = centres;
  iterate(pixelPoints(layers), st, survey.valid, maxIterations, nullptr, 0, 1);
  return {st.centres, st.sums, st.counts, st.iterations};
}

Clustering clusterLevels(const LS_layers8& layers, const ClusterRequest& request,
                         const ProgressFn& progress, const ClusterTuning& tuning) {
  if (auto why = clusterRefusal(layers, request.k)) throw EProductRefused(*why);
  Steps steps(progress);
  const std::size_t n = layers[0].Pixels.size();
  ClusterPath path = tuning.path;
  if (path == ClusterPath::Automatic) {
    // Patterns pay where they repeat: a small scene, or one with a pattern per 16 pixels or
    // fewer (the count is estimated in one pass).
    path = n <= kTwoThreadPoints || estimatedPatterns(layers) * 16 <= n ? ClusterPath::Patterns
                                                                        : ClusterPath::Cells;
  }
  if (path == ClusterPath::Cells) {
    Survey survey = surveyed(layers, cellBits(layers.size()), &steps, 0, 0.1);
    const PointSet cells = survey.cells.view();
    steps.at(0.1);
    std::optional<LloydState> start =
        cells.size >= static_cast<std::size_t>(request.k)
            ? bestStart(cells, request, tuning.starts, steps, 0.1, 0.2)
            : std::nullopt;
    if (start) {
      // The cells' centres settle on a sample of the pixels first, where a step costs a
      // thirty-second of one on all of them; the pixels then have little left to move.
      const PointSet sampled = survey.sample.view();
      // The sample is taken further than the pixels need (a tenth of their stop share, four
      // times the steps): what it leaves undone costs thirty-two times as much on the pixels.
      LloydState near = tableState(sampled, request.k, std::move(start->centres));
      iterate(sampled, near, sampled.size, 4 * kMaxIterations, &steps, 0.2, 0.5, 10 * kStopShare);
      LloydState& st = survey.pixels;
      st.k = request.k;
      st.centres = std::move(near.centres);
      iterate(pixelPoints(layers), st, survey.valid, kMaxIterations, &steps, 0.5, 0.95);
      const std::uint8_t* label = st.label.data();
      Clustering out = numbered(
          n, [label](std::size_t i) { return label[i]; }, st, layers.size(),
          static_cast<double>(survey.squares), BigVector<std::int32_t>());
      out.samplePixels = sampled.size;
      out.sampleIterations = near.iterations;
      steps.at(1);
      return out;
    }
    // Fewer distinct cells than clusters: the patterns decide.
  }
  Clustering out =
      byPatterns(layers, request, tuning.starts, steps,
                 ClassifyPatterns(layers, steps.active() ? steps.part(0, 0.4) : ProgressFn()));
  steps.at(1);
  return out;
}

}  // namespace detail

std::optional<std::string> clusterRefusal(const LS_layers8& layers, int k) {
  if (auto why = classificationRefusal(layers)) return why;
  if (k < kMinClusters || k > kMaxClusters)
    return "The number of clusters must be from " + std::to_string(kMinClusters) + " to " +
           std::to_string(kMaxClusters) + " (not " + std::to_string(k) + ").";
  // The distinct non-zero keys, counted in a small set until the k-th is met.
  constexpr std::size_t kSlots = 1024;  // more than twice kMaxClusters
  std::uint64_t set[kSlots] = {};
  int distinct = 0;
  const detail::KeySource keys(layers);
  const std::size_t n = layers[0].Pixels.size();
  std::uint64_t key[256];
  for (std::size_t first = 0; first < n && distinct < k; first += 256) {
    const std::size_t len = std::min<std::size_t>(256, n - first);
    keys.fill(first, len, key);
    for (std::size_t i = 0; i < len && distinct < k; ++i) {
      if (key[i] == 0) continue;
      std::size_t slot = detail::mixKey(key[i]) % kSlots;
      while (set[slot] != 0 && set[slot] != key[i]) slot = (slot + 1) % kSlots;
      if (set[slot] == 0) {
        set[slot] = key[i];
        ++distinct;
      }
    }
  }
  if (distinct < k)
    return "The bands hold fewer distinct patterns besides fill (" + std::to_string(distinct) +
           ") than the " + std::to_string(k) + " clusters asked for.";
  return std::nullopt;
}

Clustering clusterLevels(const LS_layers8& layers, const ClusterRequest& request,
                         const ProgressFn& progress) {
  return detail::clusterLevels(layers, request, progress, {});
}

}  // namespace vandrel
