#pragma once
// Contrast enhancement of the composite for viewing: each channel stretched linearly so that a
// low level lo becomes 0 and a high level hi becomes 255, with lo and hi taken from the counts
// of the channel's band levels. Level 0 is fill: it is not counted and stays 0 (black).
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/layers.h"
#include "core/raster.h"

namespace vandrel {

enum class EnhanceMode {
  None,         // the plain composite
  MinMax,       // lo and hi: the smallest and largest valid level
  PercentClip,  // parameter P: P % of the valid pixels saturate at each end
  StdDev,       // parameter K: lo and hi are the mean -/+ K standard deviations
};

constexpr double kDefaultClipPercent = 2;
constexpr double kDefaultStdDevs = 2;

struct Enhancement {
  EnhanceMode mode = EnhanceMode::None;
  double parameter = 0;  // P (0 <= P < 50) or K (K > 0); unused by None and MinMax
  bool operator==(const Enhancement&) const = default;
};

// Parses "none", "minmax", "clip", "clip:P", "stddev" or "stddev:K" (defaults 2 and 2);
// std::nullopt for anything else, a P outside 0 <= P < 50 or a K that is not above 0.
std::optional<Enhancement> parseEnhancement(std::string_view text);
// The text parseEnhancement reads back: "none", "minmax", "clip:2", "stddev:2.5".
std::string enhancementText(const Enhancement& enhancement);

// counts[v]: how many pixels hold level v (counts[0], the fill, is never used).
using LevelCounts = std::array<std::uint64_t, 256>;
LevelCounts levelCounts(std::span<const std::uint8_t> levels);
// The counts of a composite's red, green and blue values: those of the levels of the bands
// it was made of.
std::array<LevelCounts, 3> channelCounts(const Raster& composite);

// Level -> displayed value. lookup[0] is 0; level v >= 1 becomes round(255 x (v - lo) /
// (hi - lo)) clipped to 0 ... 255. With P % clipping, lo is the valid level at position
// floor(P x N / 100) of the N valid levels in ascending order and hi the one as far from the
// top. When no stretch can be made (no valid pixel, or hi <= lo) every level stays itself,
// as it does for None.
using LevelLookup = std::array<std::uint8_t, 256>;
LevelLookup enhancementLookup(const LevelCounts& counts, const Enhancement& enhancement);

// The composite of the three chosen layers with each channel passed through the lookup of its
// band's levels. Throws EProductRefused like combinedRgb.
Raster enhancedRgb(const LS_layers8& layers, int red, int green, int blue,
                   const Enhancement& enhancement);
// Passes each channel of a composite through its lookup, in place.
void applyLookups(Raster& composite, const LevelLookup& red, const LevelLookup& green,
                  const LevelLookup& blue);

}  // namespace vandrel
