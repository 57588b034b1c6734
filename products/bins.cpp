#include "products/bins.h"

#include <charconv>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "products/classify/two_threads.h"

namespace vandrel {

std::optional<Binning> parseBinning(const std::string& text) {
  Binning b;
  const char* p = text.data();
  const char* end = p + text.size();
  const auto [next, ec] = std::from_chars(p, end, b.count);
  if (ec != std::errc() || next == p || b.count < kMinBins || b.count > kMaxBins)
    return std::nullopt;
  const std::string rest(next, end);
  if (rest == ":quantile")
    b.quantile = true;
  else if (!rest.empty())
    return std::nullopt;
  return b;
}

BinLookup equalBins(int count) {
  BinLookup lookup{};
  for (int l = 1; l < 256; ++l) lookup[l] = static_cast<std::uint8_t>(1 + (l - 1) * count / 255);
  return lookup;
}

BinLookup quantileBins(int count, const std::array<std::uint64_t, 256>& levelCounts) {
  std::uint64_t total = 0;
  for (int l = 1; l < 256; ++l) total += levelCounts[l];
  BinLookup lookup{};
  if (total == 0) {
    lookup.fill(1);
    lookup[0] = 0;
    return lookup;
  }
  // Share s of N is the pixels from s x total / N on, in level order. A level holding pixels
  // opens the next bin when the pixels below it have filled a further share; levels without
  // pixels stay in the bin below them. The level's share is below x N / total, and below stays
  // under 2^31 pixels, so the product cannot overflow.
  std::uint64_t below = 0, lastShare = 0;
  int bin = 1;
  for (int l = 1; l < 256; ++l) {
    if (levelCounts[l] > 0) {
      const std::uint64_t share = below * static_cast<std::uint64_t>(count) / total;
      if (share > lastShare) {
        ++bin;
        lastShare = share;
      }
    }
    lookup[l] = static_cast<std::uint8_t>(bin);
    below += levelCounts[l];
  }
  return lookup;
}

BinLookup binLookup(const std::vector<std::uint8_t>& pixels, const Binning& binning) {
  if (!binning.quantile) return equalBins(binning.count);
  std::array<std::uint64_t, 256> counts{};
  for (std::uint8_t v : pixels) ++counts[v];
  return quantileBins(binning.count, counts);
}

std::string describeBins(const std::string& fileName, const BinLookup& lookup) {
  std::string ranges;
  int bins = 0;
  for (int first = 1; first < 256;) {
    int last = first;
    while (last + 1 < 256 && lookup[last + 1] == lookup[first]) ++last;
    if (!ranges.empty()) ranges += ", ";
    ranges += std::to_string(first);
    if (last != first) ranges += ".." + std::to_string(last);
    ++bins;
    first = last + 1;
  }
  return fileName + ": " + std::to_string(bins) + (bins == 1 ? " bin: " : " bins: ") + ranges;
}

namespace {

// Every byte of `from` through `lookup` into `to`. A level's bin is the number of bins whose
// first level it reaches (the bins keep the order of the levels, without gaps, and level 0 is
// below bin 1), so for a few bins sixteen levels at a time are compared with each bin's first
// level; else eight lookups at a time.
void applyLookup(const BinLookup& lookup, const std::uint8_t* from, std::uint8_t* to,
                 std::size_t n) {
  std::size_t k = 0;
#if defined(__SSE2__)
  constexpr int kCompared = 16;  // at most this many bins are compared
  std::uint8_t firsts[kCompared];
  int bins = 0;
  bool stepsOfOne = true;
  for (int l = 1; l < 256 && bins <= kCompared; ++l)
    if (lookup[l] != lookup[l - 1]) {
      stepsOfOne = stepsOfOne && lookup[l] == lookup[l - 1] + 1;
      if (bins < kCompared) firsts[bins] = static_cast<std::uint8_t>(l);
      ++bins;
    }
  if (stepsOfOne && bins <= kCompared) {
    __m128i first[kCompared];
    for (int b = 0; b < bins; ++b) first[b] = _mm_set1_epi8(static_cast<char>(firsts[b]));
    for (; k + 16 <= n; k += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + k));
      __m128i bin = _mm_setzero_si128();
      // reached: 0xFF (-1) where max(v, first) == v, subtracted to count one more bin.
      for (int b = 0; b < bins; ++b)
        bin = _mm_sub_epi8(bin, _mm_cmpeq_epi8(_mm_max_epu8(v, first[b]), v));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to + k), bin);
    }
  }
#endif
  for (; k + 8 <= n; k += 8) {
    std::uint64_t in, out = 0;
    std::memcpy(&in, from + k, 8);
    for (int q = 0; q < 64; q += 8) out |= std::uint64_t{lookup[in >> q & 0xFF]} << q;
    std::memcpy(to + k, &out, 8);
  }
  for (; k < n; ++k) to[k] = lookup[from[k]];
}

}  // namespace

BinnedLayers binnedLayers(const LS_layers8& layers, const Binning& binning) {
  BinnedLayers out;
  const int bands = layers.size();
  out.layers.setLength(bands);
  out.log.resize(static_cast<std::size_t>(bands));
  // The bands are shared out between two threads (on a scene worth it); each band is binned
  // by one of them.
  const auto bin = [&](int worker) {
    for (int j = worker; j < bands; j += 2) {
      const TPrepBMP8& in = layers[j];
      TPrepBMP8& binned = out.layers[j];
      binned.FileName = in.FileName;
      binned.Width = in.Width;
      binned.Height = in.Height;
      const BinLookup lookup = binLookup(in.Pixels, binning);
      binned.Pixels.resize(in.Pixels.size());
      applyLookup(lookup, in.Pixels.data(), binned.Pixels.data(), in.Pixels.size());
      out.log[j] = describeBins(in.FileName, lookup);
    }
  };
  if (bands > 0 && layers[0].Pixels.size() >= (std::size_t{1} << 20)) {
    detail::onTwoThreads(bin);
  } else {
    bin(0);
    bin(1);
  }
  return out;
}

}  // namespace vandrel
