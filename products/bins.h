#pragma once
// Binning: each band's levels 1..255 grouped into a few bins before the classification, so
// that a class stands for a range of values rather than one exact value per band. Level 0
// (fill, black) stays 0 in every band and so stays class 0.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/layers.h"

namespace vandrel {

struct Binning {
  int count = 0;          // N, kMinBins..kMaxBins
  bool quantile = false;  // equal shares of the valid pixels instead of equal intervals
};
inline constexpr int kMinBins = 2;
inline constexpr int kMaxBins = 255;

// "N" or "N:quantile" with N in kMinBins..kMaxBins; std::nullopt for anything else.
std::optional<Binning> parseBinning(const std::string& text);

// Level -> bin of one band: entry 0 is 0, every level 1..255 maps to a bin 1..N, and the
// bins keep the order of the levels (a higher level never gets a lower bin).
using BinLookup = std::array<std::uint8_t, 256>;

// N equal intervals of 1..255: level l becomes 1 + floor((l - 1) x N / 255).
BinLookup equalBins(int count);

// N intervals of 1..255 holding, as nearly as ties allow, equal shares of the pixels counted
// in `levelCounts` (entry l: the pixels at level l; entry 0 is ignored). A level opens bin
// b + 1 when the pixels below it fill b shares of N; all pixels of one level share a bin, so
// a level holding many pixels can leave bins empty, and the bins that hold levels are then
// numbered 1, 2, ... without gaps. A band without valid pixels maps every level to bin 1.
BinLookup quantileBins(int count, const std::array<std::uint64_t, 256>& levelCounts);

// The lookup of one band's pixels under `binning`.
BinLookup binLookup(const std::vector<std::uint8_t>& pixels, const Binning& binning);

// The log line naming a band's bins: "<FileName>: 4 bins: 1..64, 65..128, 129..191,
// 192..255" (each bin's level range; a bin of one level as "57").
std::string describeBins(const std::string& fileName, const BinLookup& lookup);

// The layers with every pixel replaced by its bin (names and sizes kept, histograms not
// computed), and one description line per band, in band order.
struct BinnedLayers {
  LS_layers8 layers;
  std::vector<std::string> log;
};
BinnedLayers binnedLayers(const LS_layers8& layers, const Binning& binning);

}  // namespace vandrel
