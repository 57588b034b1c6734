#include "products/levels.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>

#include "core/huge_pages.h"

namespace vandrel {
namespace {

using QaKind = OpenedArgument::QaKind;

// Marks fill[i] wherever flagged(sample i); returns how many were newly marked. Without
// branches, so that the loop vectorises: a scene's collar and clouds come in long runs.
template <typename T, typename Flagged>
std::uint64_t markWhere(const std::vector<T>& samples, Flagged flagged, FillMask& fill) {
  if (fill.empty()) fill = largeVector<std::uint8_t>(samples.size());
  std::uint64_t marked = 0;
  std::uint8_t* f = fill.data();
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const std::uint8_t flag = flagged(samples[i]) ? 1 : 0;
    marked += flag & (f[i] ^ 1);
    f[i] |= flag;
  }
  return marked;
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

std::uint64_t markFill(const BandHeader& header, const BandRaw& raw, FillMask& fill) {
  const bool zero = header.meta.landsatFill;
  const std::optional<double> noData = header.noData;
  if (!zero && !noData) return 0;
  // A NoData value the type cannot hold marks nothing; 0 stands in for it then.
  auto held = [&](double lowest, double highest) -> std::optional<std::int32_t> {
    if (!noData || *noData != std::floor(*noData) || *noData < lowest || *noData > highest)
      return std::nullopt;
    return static_cast<std::int32_t>(*noData);
  };
  switch (raw.type) {
    case SampleType::UInt8: {
      const auto nd = held(0, 255);
      if (!zero && !nd) return 0;
      const int a = zero ? 0 : *nd, b = nd ? *nd : 0;
      return markWhere(
          raw.bytes, [=](std::uint8_t v) { return v == a || v == b; }, fill);
    }
    case SampleType::UInt16: {
      const auto nd = held(0, 65535);
      if (!zero && !nd) return 0;
      const int a = zero ? 0 : *nd, b = nd ? *nd : 0;
      return markWhere(
          raw.words, [=](std::uint16_t v) { return v == a || v == b; }, fill);
    }
    case SampleType::Int16: {
      const auto nd = held(-32768, 32767);
      if (!zero && !nd) return 0;
      const int a = zero ? 0 : *nd, b = nd ? *nd : 0;
      return markWhere(
          raw.words,
          [=](std::uint16_t w) {
            const int v = static_cast<std::int16_t>(w);
            return v == a || v == b;
          },
          fill);
    }
  }
  return 0;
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

std::uint64_t markQaFill(const BandRaw& qa, QaKind kind, FillMask& fill) {
  if (kind == QaKind::None) return 0;
  if (qa.type == SampleType::UInt8)
    return markWhere(
        qa.bytes, [kind](std::uint8_t v) { return qaFlagsFill(v, kind); }, fill);
  // A QA band stored as Int16 holds its flags in the same bits; its NoData (-32768, bit 15
  // alone) sets none of them.
  return markWhere(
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
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = table[raw.words[i]];
  }
  // fill is 0 or 1, so fill - 1 is a mask of all ones for valid pixels and none for fill.
  if (!fill.empty())
    for (std::size_t i = 0; i < out.size(); ++i)
      out[i] &= static_cast<std::uint8_t>(fill[i] - 1);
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
