/*
 * Reads and writes enhancement specs, counts the levels of a band, turns counts into a level
 * lookup and passes a composite's channels through lookups. enhancedRgb ties these together: it
 * builds the plain composite, counts each chosen band's levels, derives one lookup per band from
 * those counts and rewrites the three channels in place. Level 0 is fill throughout: counting for
 * the stretch starts at level 1, and every lookup keeps 0 at 0.
 */
#include "products/enhance.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numeric>

#include "products/products.h"

namespace vandrel {

namespace {

// The whole text must be a finite number: trailing characters, an empty text, inf and nan all give
// std::nullopt.
std::optional<double> numberOf(std::string_view text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
    return std::nullopt;
  return value;
}

LevelLookup identity() {
  LevelLookup lookup{};
  std::iota(lookup.begin(), lookup.end(), 0);
  return lookup;
}

LevelLookup stretch(double lo, double hi) {
  // The negated test also catches a NaN bound; hi == lo would otherwise divide by zero.
  if (!(hi > lo)) return identity();
  // Zero-initialised, so lookup[0] stays 0 because the loop starts at level 1.
  LevelLookup lookup{};
  for (int v = 1; v < 256; ++v) {
    // E.g. lo = 20, hi = 200, v = 110: 255 x 90 / 180 = 127.5, rounded to 128; v = 10 gives a
    // negative value, clamped to 0.
    const double out = std::round(255 * (v - lo) / (hi - lo));
    lookup[static_cast<std::size_t>(v)] = static_cast<std::uint8_t>(std::clamp(out, 0.0, 255.0));
  }
  return lookup;
}

std::uint64_t validCount(const LevelCounts& counts) {
  // counts[0], the fill, is left out.
  return std::accumulate(counts.begin() + 1, counts.end(), std::uint64_t{0});
}

// The valid level at 0-based position `rank` of the valid levels in ascending order.
int levelAtRank(const LevelCounts& counts, std::uint64_t rank) {
  // Running total of the counts from level 1 up; the first level whose total passes `rank` holds
  // that rank. E.g. counts[3] = 2 and counts[5] = 4: ranks 0 and 1 give 3, ranks 2 to 5 give 5.
  std::uint64_t seen = 0;
  for (int v = 1; v < 256; ++v) {
    seen += counts[static_cast<std::size_t>(v)];
    if (seen > rank) return v;
  }
  return 255;
}

}  // namespace

std::optional<Enhancement> parseEnhancement(std::string_view text) {
  // Without a colon, the whole text is the name and there is no argument; "clip:" has an empty
  // argument, which numberOf refuses.
  const std::size_t colon = text.find(':');
  const std::string_view name = text.substr(0, colon);
  const std::optional<std::string_view> argument =
      colon == std::string_view::npos ? std::nullopt
                                      : std::optional<std::string_view>(text.substr(colon + 1));
  if (name == "none" || name == "minmax") {
    // "minmax:1" is refused: these modes take no argument.
    if (argument) return std::nullopt;
    return Enhancement{name == "none" ? EnhanceMode::None : EnhanceMode::MinMax, 0};
  }
  if (name == "clip" || name == "stddev") {
    const bool clip = name == "clip";
    double value = clip ? kDefaultClipPercent : kDefaultStdDevs;
    if (argument) {
      const auto parsed = numberOf(*argument);
      if (!parsed) return std::nullopt;
      value = *parsed;
    }
    if (clip ? !(value >= 0 && value < 50) : !(value > 0)) return std::nullopt;
    return Enhancement{clip ? EnhanceMode::PercentClip : EnhanceMode::StdDev, value};
  }
  return std::nullopt;
}

std::string enhancementText(const Enhancement& enhancement) {
  const auto withParameter = [&](const char* name) {
    char buffer[32];
    // to_chars writes the shortest form that reads back to the same double, e.g. 2 as "2" and 2.5
    // as "2.5".
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, enhancement.parameter).ptr;
    return std::string(name) + ":" + std::string(buffer, end);
  };
  switch (enhancement.mode) {
    case EnhanceMode::MinMax:
      return "minmax";
    case EnhanceMode::PercentClip:
      return withParameter("clip");
    case EnhanceMode::StdDev:
      return withParameter("stddev");
    case EnhanceMode::None:
      break;
  }
  return "none";
}

LevelCounts levelCounts(std::span<const std::uint8_t> levels) {
  // Four partial tables so that runs of one level do not wait on one counter.
  std::array<LevelCounts, 4> partial{};
  // quads is n rounded down to a multiple of 4, e.g. 10 gives 8; the last 2 go to partial[0].
  const std::size_t n = levels.size(), quads = n / 4 * 4;
  for (std::size_t i = 0; i < quads; i += 4) {
    ++partial[0][levels[i]];
    ++partial[1][levels[i + 1]];
    ++partial[2][levels[i + 2]];
    ++partial[3][levels[i + 3]];
  }
  for (std::size_t i = quads; i < n; ++i) ++partial[0][levels[i]];
  LevelCounts counts{};
  for (std::size_t v = 0; v < 256; ++v)
    counts[v] = partial[0][v] + partial[1][v] + partial[2][v] + partial[3][v];
  return counts;
}

std::array<LevelCounts, 3> channelCounts(const Raster& composite) {
  std::array<LevelCounts, 3> counts{};
  for (int y = 0; y < composite.height(); ++y) {
    const std::uint32_t* row = composite.row(y);
    for (int x = 0; x < composite.width(); ++x) {
      // The same byte layout as packRgb: red low, blue in bits 16 to 23.
      ++counts[0][row[x] & 0xFF];
      ++counts[1][(row[x] >> 8) & 0xFF];
      ++counts[2][(row[x] >> 16) & 0xFF];
    }
  }
  return counts;
}

LevelLookup enhancementLookup(const LevelCounts& counts, const Enhancement& enhancement) {
  const std::uint64_t n = validCount(counts);
  if (n == 0 || enhancement.mode == EnhanceMode::None) return identity();
  switch (enhancement.mode) {
    case EnhanceMode::MinMax:
      return stretch(levelAtRank(counts, 0), levelAtRank(counts, n - 1));
    case EnhanceMode::PercentClip: {
      const auto k = static_cast<std::uint64_t>(
          std::floor(static_cast<long double>(enhancement.parameter) * n / 100));
      if (k >= n) return identity();
      return stretch(levelAtRank(counts, k), levelAtRank(counts, n - 1 - k));
    }
    case EnhanceMode::StdDev: {
      long double sum = 0, squares = 0;
      for (int v = 1; v < 256; ++v) {
        const long double c = counts[static_cast<std::size_t>(v)];
        sum += c * v;
        squares += c * v * v;
      }
      const long double mean = sum / n;
      // Clamped at 0 so that a small negative from rounding cannot make sqrt return NaN.
      const long double variance = std::max(0.0L, squares / n - mean * mean);
      const double sd = static_cast<double>(std::sqrt(variance));
      const double k = enhancement.parameter;
      // E.g. mean 100, sd 15, K = 2 stretches 70 ... 130; bounds beyond 1 ... 255 are fine, since
      // stretch clamps its output.
      return stretch(static_cast<double>(mean) - k * sd, static_cast<double>(mean) + k * sd);
    }
    case EnhanceMode::None:
      break;
  }
  return identity();
}

void applyLookups(Raster& composite, const LevelLookup& red, const LevelLookup& green,
                  const LevelLookup& blue) {
  for (int y = 0; y < composite.height(); ++y) {
    std::uint32_t* row = composite.row(y);
    for (int x = 0; x < composite.width(); ++x) {
      const std::uint32_t c = row[x];
      // The top byte of the result is 0.
      row[x] = std::uint32_t{red[c & 0xFF]} | std::uint32_t{green[(c >> 8) & 0xFF]} << 8 |
               std::uint32_t{blue[(c >> 16) & 0xFF]} << 16;
    }
  }
}

Raster enhancedRgb(const LS_layers8& layers, int red, int green, int blue,
                   const Enhancement& enhancement) {
  Raster composite = combinedRgb(layers, red, green, blue);
  if (enhancement.mode == EnhanceMode::None) return composite;
  const auto lookupOf = [&](int band) {
    // Counts are taken from the band's levels, which combinedRgb copied unchanged into the
    // channel.
    return enhancementLookup(levelCounts(layers[band].Pixels), enhancement);
  };
  applyLookups(composite, lookupOf(red), lookupOf(green), lookupOf(blue));
  return composite;
}

}  // namespace vandrel
