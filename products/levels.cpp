#include "products/levels.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>

#include "core/memory.h"

namespace vandrel {
namespace {

using QaKind = OpenedArgument::QaKind;

// Marks fill[i] wherever flagged(sample i). Without branches, so that the loop vectorises.
template <typename T, typename Flagged>
void markWhere(const std::vector<T>& samples, Flagged flagged, FillMask& fill) {
  if (fill.empty()) fill = largeVector<std::uint8_t>(samples.size());
  std::uint8_t* f = fill.data();
  const T* s = samples.data();
  for (std::size_t i = 0; i < samples.size(); ++i) f[i] |= flagged(s[i]) ? 1 : 0;
}

// A number as the log shows it: whole numbers without a fraction.
std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.10g", v);
  return text;
}

}  // namespace

bool keepsValues(const BandHeader& header) {
  return header.type == SampleType::UInt8 || header.meta.quantizeCalMax == 255;
}

void markFill(const BandHeader& header, const BandRaw& raw, FillMask& fill) {
  const bool zero = header.meta.landsatFill;
  const std::optional<double> noData = header.noData;
  // The NoData value as the type stores it; one the type cannot hold marks nothing.
  const auto [lowest, highest] = raw.type == SampleType::UInt8    ? std::pair{0, 255}
                                 : raw.type == SampleType::UInt16 ? std::pair{0, 65535}
                                                                  : std::pair{-32768, 32767};
  const bool held =
      noData && *noData == std::floor(*noData) && *noData >= lowest && *noData <= highest;
  if (!zero && !held) return;
  // Two values to compare with, both the one when there is only one; Int16 by bit pattern.
  const auto a = static_cast<std::uint16_t>(held ? static_cast<std::int32_t>(*noData) : 0);
  const std::uint16_t b = zero ? 0 : a;
  if (raw.type == SampleType::UInt8) {
    const auto a8 = static_cast<std::uint8_t>(a), b8 = static_cast<std::uint8_t>(b);
    markWhere(
        raw.bytes, [=](std::uint8_t v) { return (v == a8) | (v == b8); }, fill);
  } else {
    markWhere(
        raw.words, [=](std::uint16_t v) { return (v == a) | (v == b); }, fill);
  }
}

std::uint64_t fillCount(const FillMask& fill) {
  return static_cast<std::uint64_t>(std::count(fill.begin(), fill.end(), std::uint8_t{1}));
}

bool qaFlagsFill(std::uint16_t qa, QaKind kind) {
  switch (kind) {
    case QaKind::Collection2:
      return (qa & 0b111001) != 0;
    case QaKind::Collection1:
      return (qa & 0x1) || (qa & 0x10) || ((qa >> 7) & 3) == 3 || ((qa >> 9) & 3) == 3;
    case QaKind::None:
      return false;
  }
  return false;
}

void markQaFill(const BandRaw& qa, QaKind kind, FillMask& fill) {
  if (kind == QaKind::None) return;
  if (qa.type == SampleType::UInt8) {
    markWhere(
        qa.bytes, [kind](std::uint8_t v) { return qaFlagsFill(v, kind); }, fill);
    return;
  }
  // A QA band stored as Int16 holds its flags in the same bits; its NoData (-32768, bit 15
  // alone) sets none of them.
  markWhere(
      qa.words, [kind](std::uint16_t v) { return qaFlagsFill(v, kind); }, fill);
}

LevelMap levelMap(const std::string& name, const BandRaw& raw, bool eightBit, const FillMask& fill,
                  const LevelOptions& options) {
  LevelMap map;
  if (eightBit) {
    map.keepsValues = true;
    map.lo = 1;
    map.hi = 255;
  }
  if (raw.type == SampleType::UInt8) return map;

  // Counts of every valid 16-bit value; Int16 values are counted by their bit pattern, so
  // negative ones land at 32768 and above.
  auto counts = std::make_unique<std::array<std::uint64_t, 65536>>();
  if (fill.empty()) {
    for (const std::uint16_t w : raw.words) ++(*counts)[w];
  } else {
    for (std::size_t i = 0; i < raw.words.size(); ++i) (*counts)[raw.words[i]] += fill[i] ^ 1;
  }
  if (raw.type == SampleType::Int16) {
    for (int w = 32768; w < 65536; ++w)
      if ((*counts)[w])
        throw ESceneError(name + " holds the negative value " +
                          std::to_string(static_cast<std::int16_t>(w)) +
                          ": only 16-bit signed bands without negative values can be read");
  }
  if (eightBit) return map;
  if (options.range) {
    map.lo = options.range->first;
    map.hi = options.range->second;
    return map;
  }
  std::uint64_t n = 0;
  for (std::uint64_t c : *counts) n += c;
  if (n == 0) return map;
  // Nearest ranks: lo is the value at rank floor(P% of n-1), hi at rank ceil((100-P)% of n-1)
  // of the sorted valid values.
  const double p = options.stretchPercent / 100.0;
  const auto rankLo = static_cast<std::uint64_t>(std::floor(p * static_cast<double>(n - 1)));
  const auto rankHi = static_cast<std::uint64_t>(std::ceil((1.0 - p) * static_cast<double>(n - 1)));
  std::uint64_t seen = 0;
  bool haveLo = false;
  for (int v = 0; v < 65536; ++v) {
    seen += (*counts)[v];
    if (!haveLo && seen > rankLo) {
      map.lo = v;
      haveLo = true;
    }
    if (seen > rankHi) {
      map.hi = v;
      break;
    }
  }
  return map;
}

std::uint8_t levelOf(double v, const LevelMap& map) {
  // A band whose range is one value: that value and below are level 1, above it 255.
  if (map.hi <= map.lo) return v <= map.lo ? 1 : 255;
  const double level = 1 + std::floor(254 * (v - map.lo) / (map.hi - map.lo) + 0.5);
  return static_cast<std::uint8_t>(std::clamp(level, 1.0, 255.0));
}

std::vector<std::uint8_t> levels(const BandRaw& raw, const LevelMap& map, const FillMask& fill) {
  std::vector<std::uint8_t> out = largeVector<std::uint8_t>(
      raw.type == SampleType::UInt8 ? raw.bytes.size() : raw.words.size());
  if (raw.type == SampleType::UInt8) {
    std::copy(raw.bytes.begin(), raw.bytes.end(), out.begin());
  } else {
    // One table for all 65536 patterns, so the pixel loop is a lookup.
    std::array<std::uint8_t, 65536> table{};
    for (int w = 0; w < 65536; ++w) {
      const int v = raw.type == SampleType::Int16 ? static_cast<std::int16_t>(w) : w;
      table[w] =
          map.keepsValues ? static_cast<std::uint8_t>(std::clamp(v, 0, 255)) : levelOf(v, map);
    }
    const std::uint16_t* w = raw.words.data();
    if (fill.empty()) {
      for (std::size_t i = 0; i < out.size(); ++i) out[i] = table[w[i]];
      return out;
    }
    // fill is 0 or 1, so fill - 1 keeps every bit of a valid pixel and none of fill.
    const std::uint8_t* f = fill.data();
    for (std::size_t i = 0; i < out.size(); ++i)
      out[i] = table[w[i]] & static_cast<std::uint8_t>(f[i] - 1);
    return out;
  }
  if (!fill.empty())
    for (std::size_t i = 0; i < out.size(); ++i) out[i] &= static_cast<std::uint8_t>(fill[i] - 1);
  return out;
}

std::string describeLevels(const LevelMap& map, const LevelOptions& options) {
  if (map.keepsValues) return "8-bit values kept as levels";
  std::string text = "values " + number(map.lo) + ".." + number(map.hi) + " became levels 1..255";
  if (options.range) return text + " (range given)";
  return text + " (percentiles " + number(options.stretchPercent) + " and " +
         number(100 - options.stretchPercent) + " of the valid values)";
}

}  // namespace vandrel
