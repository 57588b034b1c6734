#include "products/bins.h"

#include <charconv>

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

BinnedLayers binnedLayers(const LS_layers8& layers, const Binning& binning) {
  BinnedLayers out;
  out.layers.setLength(layers.size());
  for (int j = 0; j < layers.size(); ++j) {
    const TPrepBMP8& in = layers[j];
    TPrepBMP8& binned = out.layers[j];
    binned.FileName = in.FileName;
    binned.Width = in.Width;
    binned.Height = in.Height;
    const BinLookup lookup = binLookup(in.Pixels, binning);
    binned.Pixels.resize(in.Pixels.size());
    const std::uint8_t* from = in.Pixels.data();
    std::uint8_t* to = binned.Pixels.data();
    for (std::size_t k = 0, n = in.Pixels.size(); k < n; ++k) to[k] = lookup[from[k]];
    out.log.push_back(describeBins(in.FileName, lookup));
  }
  return out;
}

}  // namespace vandrel
