#include "products/levels.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>

#include "core/memory.h"
#include "products/classify/two_threads.h"

namespace vandrel {
namespace {

using QaKind = OpenedArgument::QaKind;
using ValueCounts = std::array<std::uint64_t, 65536>;
using LevelTable = std::array<std::uint8_t, 65536>;

// Sets `bit` in f[i] wherever flagged(s[i]). Without branches, so that the loop vectorises.
template <typename T, typename Flagged>
void markRange(const T* s, std::size_t n, Flagged flagged, std::uint8_t* f, std::uint8_t bit) {
  for (std::size_t i = 0; i < n; ++i) f[i] |= flagged(s[i]) ? bit : 0;
}

template <typename T, typename Flagged>
void markWhere(const std::vector<T>& samples, Flagged flagged, FillMask& fill) {
  if (fill.empty()) fill = largeVector<std::uint8_t>(samples.size());
  markRange(samples.data(), samples.size(), flagged, fill.data(), 1);
}

// The two values that are fill in a band (the same one twice when there is only one), as its
// samples store them (Int16 by bit pattern): its NoData, and 0 in a Landsat product. None
// when neither applies or the NoData value is one the type cannot hold.
std::optional<std::pair<std::uint16_t, std::uint16_t>> fillValues(const BandHeader& header,
                                                                  SampleType type) {
  const bool zero = header.meta.landsatFill;
  const std::optional<double> noData = header.noData;
  const auto [lowest, highest] = type == SampleType::UInt8    ? std::pair{0, 255}
                                 : type == SampleType::UInt16 ? std::pair{0, 65535}
                                                              : std::pair{-32768, 32767};
  const bool held =
      noData && *noData == std::floor(*noData) && *noData >= lowest && *noData <= highest;
  if (!zero && !held) return std::nullopt;
  const auto a = static_cast<std::uint16_t>(held ? static_cast<std::int32_t>(*noData) : 0);
  return std::pair{a, zero ? std::uint16_t{0} : a};
}

// Marks with `bit` the samples s[0, n) that are one of the two fill values.
template <typename T>
void markFillValues(const T* s, std::size_t n, std::pair<std::uint16_t, std::uint16_t> values,
                    std::uint8_t* f, std::uint8_t bit) {
  const auto a = static_cast<T>(values.first), b = static_cast<T>(values.second);
  markRange(
      s, n, [=](T v) { return (v == a) | (v == b); }, f, bit);
}

template <typename T>
void markQaRange(const T* s, std::size_t n, QaKind kind, std::uint8_t* f, std::uint8_t bit) {
  // One loop per kind, so that the test inside is fixed.
  switch (kind) {
    case QaKind::Collection1:
      markRange(
          s, n, [](T v) { return qaFlagsFill(v, QaKind::Collection1); }, f, bit);
      return;
    case QaKind::Collection2:
      markRange(
          s, n, [](T v) { return qaFlagsFill(v, QaKind::Collection2); }, f, bit);
      return;
    case QaKind::None:
      return;
  }
}

// Int16 values are counted by their bit pattern, so negative ones land at 32768 and above.
std::string negativeValueRefusal(const std::string& name, SampleType type,
                                 const ValueCounts& counts) {
  if (type != SampleType::Int16) return {};
  for (int w = 32768; w < 65536; ++w)
    if (counts[w])
      return name + " holds the negative value " + std::to_string(static_cast<std::int16_t>(w)) +
             ": only 16-bit signed bands without negative values can be read";
  return {};
}

// The map of a band from the counts of its valid values; `counts` is only read for 16-bit
// data whose levels come from percentiles.
LevelMap mapFromCounts(SampleType type, bool eightBit, const ValueCounts* counts,
                       const LevelOptions& options) {
  LevelMap map;
  if (eightBit) {
    map.keepsValues = true;
    map.lo = 1;
    map.hi = 255;
  }
  if (type == SampleType::UInt8 || eightBit) return map;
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

// The level of each of the 65536 patterns of a 16-bit band, so the pixel loop is a lookup.
std::unique_ptr<LevelTable> levelTable(SampleType type, const LevelMap& map) {
  auto table = std::make_unique<LevelTable>();
  for (int w = 0; w < 65536; ++w) {
    const int v = type == SampleType::Int16 ? static_cast<std::int16_t>(w) : w;
    (*table)[w] =
        map.keepsValues ? static_cast<std::uint8_t>(std::clamp(v, 0, 255)) : levelOf(v, map);
  }
  return table;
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
  const auto values = fillValues(header, raw.type);
  if (!values) return;
  if (raw.type == SampleType::UInt8) {
    if (fill.empty()) fill = largeVector<std::uint8_t>(raw.bytes.size());
    markFillValues(raw.bytes.data(), raw.bytes.size(), *values, fill.data(), 1);
  } else {
    if (fill.empty()) fill = largeVector<std::uint8_t>(raw.words.size());
    markFillValues(raw.words.data(), raw.words.size(), *values, fill.data(), 1);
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
  // A QA band stored as Int16 holds its flags in the same bits; its NoData (-32768, bit 15
  // alone) sets none of them.
  const std::size_t n = qa.type == SampleType::UInt8 ? qa.bytes.size() : qa.words.size();
  if (fill.empty()) fill = largeVector<std::uint8_t>(n);
  if (qa.type == SampleType::UInt8)
    markQaRange(qa.bytes.data(), n, kind, fill.data(), 1);
  else
    markQaRange(qa.words.data(), n, kind, fill.data(), 1);
}

LevelMap levelMap(const std::string& name, const BandRaw& raw, bool eightBit, const FillMask& fill,
                  const LevelOptions& options) {
  if (raw.type == SampleType::UInt8) return mapFromCounts(raw.type, eightBit, nullptr, options);
  // Counts of every valid 16-bit value.
  auto counts = std::make_unique<ValueCounts>();
  if (fill.empty()) {
    for (const std::uint16_t w : raw.words) ++(*counts)[w];
  } else {
    for (std::size_t i = 0; i < raw.words.size(); ++i) (*counts)[raw.words[i]] += fill[i] ^ 1;
  }
  if (std::string refusal = negativeValueRefusal(name, raw.type, *counts); !refusal.empty())
    throw ESceneError(refusal);
  return mapFromCounts(raw.type, eightBit, counts.get(), options);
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
    const std::unique_ptr<LevelTable> table = levelTable(raw.type, map);
    const std::uint16_t* w = raw.words.data();
    if (fill.empty()) {
      for (std::size_t i = 0; i < out.size(); ++i) out[i] = (*table)[w[i]];
      return out;
    }
    // fill is 0 or 1, so fill - 1 keeps every bit of a valid pixel and none of fill.
    const std::uint8_t* f = fill.data();
    for (std::size_t i = 0; i < out.size(); ++i)
      out[i] = (*table)[w[i]] & static_cast<std::uint8_t>(f[i] - 1);
    return out;
  }
  if (!fill.empty())
    for (std::size_t i = 0; i < out.size(); ++i) out[i] &= static_cast<std::uint8_t>(fill[i] - 1);
  return out;
}

namespace {

// Pixels per block of the scene passes: a block of every band and its fill stay in the
// second-level cache between the fill test and the work on each band.
constexpr std::size_t kBlockPixels = 16384;
// Fill bits of a pixel in a block.
constexpr std::uint8_t kNoDataBit = 1, kQaBit = 2;

// One layer as the passes see it.
struct PassLayer {
  const std::uint8_t* bytes = nullptr;   // 8-bit samples
  const std::uint16_t* words = nullptr;  // 16-bit samples
  std::uint8_t* out = nullptr;           // the levels
  bool levelsGiven = false;              // `out` holds levels already: only masked
  std::optional<std::pair<std::uint16_t, std::uint16_t>> fill;
  bool counted = false;               // the counts of its valid values are needed
  std::unique_ptr<LevelTable> table;  // 16-bit: level of each pattern
};

struct Passes {
  std::vector<PassLayer> layers;
  std::vector<QaLayer> qa;
  std::size_t pixels = 0;

  // The fill bits of pixels [start, start + n) into f.
  void blockFill(std::size_t start, std::size_t n, std::uint8_t* f) const {
    std::fill(f, f + n, std::uint8_t{0});
    for (const PassLayer& layer : layers) {
      if (!layer.fill) continue;
      if (layer.bytes)
        markFillValues(layer.bytes + start, n, *layer.fill, f, kNoDataBit);
      else
        markFillValues(layer.words + start, n, *layer.fill, f, kNoDataBit);
    }
    for (const QaLayer& band : qa) {
      if (band.raw->type == SampleType::UInt8)
        markQaRange(band.raw->bytes.data() + start, n, band.kind, f, kQaBit);
      else
        markQaRange(band.raw->words.data() + start, n, band.kind, f, kQaBit);
    }
  }
};

using PartCounts = std::array<std::uint32_t, 65536>;

// Adds 1 to counts[w[i]] for every pixel whose fill bits f[i] are clear. Runs of 64 pixels
// that are all valid or all fill (most of them: fill lies in wide collars) take no test per
// pixel.
void countValid(const std::uint16_t* w, const std::uint8_t* f, std::size_t n, PartCounts& counts) {
  constexpr std::uint64_t kOnes = 0x0101010101010101, kHighs = 0x8080808080808080;
  std::size_t i = 0;
  for (; i + 64 <= n; i += 64) {
    std::uint64_t any = 0, zeroBytes = 0;
    for (int k = 0; k < 8; ++k) {
      std::uint64_t v;
      std::memcpy(&v, f + i + 8 * k, 8);
      any |= v;
      zeroBytes |= (v - kOnes) & ~v & kHighs;  // a high bit for each 0 byte (and some more)
    }
    if (any == 0) {
      for (std::size_t j = i; j < i + 64; ++j) ++counts[w[j]];
    } else if (zeroBytes != 0) {
      for (std::size_t j = i; j < i + 64; ++j) counts[w[j]] += f[j] == 0;
    }
  }
  for (; i < n; ++i) counts[w[i]] += f[i] == 0;
}

// Runs part(begin, end, index) over pixels [0, n) in stretches of whole blocks, handed out
// in turn to two threads for large scenes (index 0 here, 1 another), each starting with
// start(index); then merge(index) for each thread, here. In rounds of at most 2^31 pixels,
// so that no thread counts more than 2^31 of them into 32 bits. `keepGoing`, when set, is
// asked here before each stretch: when it says stop, both threads leave the rest and
// ELoadCancelled is thrown.
template <class Start, class Part, class Merge>
void splitPixels(std::size_t n, const KeepGoing& keepGoing, Start&& start, Part&& part,
                 Merge&& merge) {
  constexpr std::size_t kTwoThreadsFrom = std::size_t{1} << 20;
  constexpr std::size_t kRound = std::size_t{1} << 31;
  // About 10 ms of the second pass over seven 16-bit bands: a stop is heard that soon.
  constexpr std::size_t kStretch = 64 * kBlockPixels;
  const std::thread::id asker = std::this_thread::get_id();
  std::atomic<bool> stopped{false};
  for (std::size_t first = 0; first < n; first += kRound) {
    const std::size_t last = std::min(n, first + kRound);
    std::atomic<std::size_t> next{first};
    const auto work = [&](int index) {
      start(index);
      while (!stopped) {
        if (keepGoing && std::this_thread::get_id() == asker && !keepGoing()) {
          stopped = true;
          return;
        }
        const std::size_t begin = next.fetch_add(kStretch);
        if (begin >= last) return;
        part(begin, std::min(last, begin + kStretch), index);
      }
    };
    const bool two = last - first >= kTwoThreadsFrom;
    if (two)
      detail::onTwoThreads(work);
    else
      work(0);
    if (stopped) throw ELoadCancelled();
    merge(0);
    if (two) merge(1);
  }
}

}  // namespace

SceneLevels sceneLevels(const std::vector<LevelLayer>& layers, const std::vector<QaLayer>& qa,
                        const LevelOptions& options, const KeepGoing& keepGoing) {
  Passes passes;
  SceneLevels result;
  result.layers.resize(layers.size());
  bool sized = false;
  const auto sizeIs = [&](std::size_t n) {
    if (sized && n != passes.pixels)
      throw std::invalid_argument("sceneLevels: the layers differ in size");
    passes.pixels = n;
    sized = true;
  };
  for (const LevelLayer& layer : layers) {
    PassLayer pass;
    pass.out = layer.pixels->data();
    if (!layer.raw) {
      pass.levelsGiven = true;
      sizeIs(layer.pixels->size());
    } else {
      const BandRaw& raw = *layer.raw;
      pass.fill = fillValues(*layer.header, raw.type);
      if (raw.type == SampleType::UInt8) {
        pass.bytes = raw.bytes.data();
        sizeIs(raw.bytes.size());
      } else {
        pass.words = raw.words.data();
        sizeIs(raw.words.size());
        pass.counted = raw.type == SampleType::Int16 ||
                       (!keepsValues(*layer.header) && !options.range.has_value());
      }
    }
    passes.layers.push_back(std::move(pass));
  }
  for (const QaLayer& band : qa) {
    if (band.kind == QaKind::None) continue;
    sizeIs(band.raw->type == SampleType::UInt8 ? band.raw->bytes.size() : band.raw->words.size());
    passes.qa.push_back(band);
  }
  const std::size_t n = passes.pixels;
  for (std::size_t l = 0; l < layers.size(); ++l)
    if (layers[l].raw) {
      if (layers[l].pixels->size() != n) {
        if (keepGoing && !keepGoing()) throw ELoadCancelled();
        *layers[l].pixels = largeVector<std::uint8_t>(n);
      }
      passes.layers[l].out = layers[l].pixels->data();
    }

  // First pass, when a band needs them: the counts of each band's valid values.
  std::vector<std::unique_ptr<ValueCounts>> valueCounts(layers.size());
  for (std::size_t l = 0; l < layers.size(); ++l)
    if (passes.layers[l].counted) valueCounts[l] = std::make_unique<ValueCounts>();
  if (std::any_of(valueCounts.begin(), valueCounts.end(), [](const auto& c) { return !!c; })) {
    std::array<std::vector<std::unique_ptr<PartCounts>>, 2> parts;
    splitPixels(
        n, keepGoing,
        [&](int index) {
          std::vector<std::unique_ptr<PartCounts>>& counts = parts[index];
          counts.clear();
          counts.resize(layers.size());
          for (std::size_t l = 0; l < layers.size(); ++l)
            if (valueCounts[l]) counts[l] = std::make_unique<PartCounts>();
        },
        [&](std::size_t begin, std::size_t end, int index) {
          std::vector<std::unique_ptr<PartCounts>>& counts = parts[index];
          std::array<std::uint8_t, kBlockPixels> f;
          for (std::size_t start = begin; start < end; start += kBlockPixels) {
            const std::size_t m = std::min(kBlockPixels, end - start);
            passes.blockFill(start, m, f.data());
            for (std::size_t l = 0; l < layers.size(); ++l)
              if (counts[l]) countValid(passes.layers[l].words + start, f.data(), m, *counts[l]);
          }
        },
        [&](int index) {
          for (std::size_t l = 0; l < layers.size(); ++l)
            if (parts[index][l])
              for (int v = 0; v < 65536; ++v) (*valueCounts[l])[v] += (*parts[index][l])[v];
          parts[index].clear();
        });
  }

  // The maps, from the counts where they are needed; where there are counts, they also give
  // the counts of levels: each value's pixels are its level's, the rest (fill) level 0.
  for (std::size_t l = 0; l < layers.size(); ++l) {
    const LevelLayer& layer = layers[l];
    if (!layer.raw) continue;
    LayerLevels& out = result.layers[l];
    if (valueCounts[l])
      out.refusal = negativeValueRefusal(layer.name, layer.raw->type, *valueCounts[l]);
    out.map =
        mapFromCounts(layer.raw->type, keepsValues(*layer.header), valueCounts[l].get(), options);
    if (layer.raw->type != SampleType::UInt8)
      passes.layers[l].table = levelTable(layer.raw->type, out.map);
    if (valueCounts[l]) {
      std::uint64_t valid = 0;
      for (int v = 0; v < 65536; ++v) {
        out.counts[(*passes.layers[l].table)[v]] += (*valueCounts[l])[v];
        valid += (*valueCounts[l])[v];
      }
      out.counts[0] += n - valid;
    }
  }

  // Second pass: levels, fill 0, and the counts of levels and of fill.
  struct PartResult {
    std::vector<ByteCounter> counters;
    std::uint64_t noData = 0, qaOnly = 0;
  };
  std::array<PartResult, 2> parts;
  splitPixels(
      n, keepGoing,
      [&](int index) {
        parts[index] = PartResult{};
        parts[index].counters.resize(layers.size());
      },
      [&](std::size_t begin, std::size_t end, int index) {
        PartResult& part = parts[index];
        std::array<std::uint8_t, kBlockPixels> f;
        for (std::size_t start = begin; start < end; start += kBlockPixels) {
          const std::size_t m = std::min(kBlockPixels, end - start);
          passes.blockFill(start, m, f.data());
          std::uint64_t noData = 0, qaOnly = 0;
          for (std::size_t i = 0; i < m; ++i) {
            noData += f[i] & kNoDataBit;
            qaOnly += f[i] == kQaBit;
          }
          part.noData += noData;
          part.qaOnly += qaOnly;
          // Now a mask: every bit of a valid pixel, none of fill.
          for (std::size_t i = 0; i < m; ++i) f[i] = f[i] == 0 ? 0xFF : 0;
          for (std::size_t l = 0; l < layers.size(); ++l) {
            const PassLayer& layer = passes.layers[l];
            std::uint8_t* out = layer.out + start;
            if (layer.levelsGiven) {
              for (std::size_t i = 0; i < m; ++i) out[i] &= f[i];
            } else if (layer.bytes) {
              const std::uint8_t* s = layer.bytes + start;
              for (std::size_t i = 0; i < m; ++i) out[i] = s[i] & f[i];
            } else {
              const std::uint16_t* s = layer.words + start;
              const LevelTable& table = *layer.table;
              for (std::size_t i = 0; i < m; ++i) out[i] = table[s[i]] & f[i];
            }
            if (!valueCounts[l]) part.counters[l].add(out, m);
          }
        }
      },
      [&](int index) {
        PartResult& part = parts[index];
        for (std::size_t l = 0; l < layers.size(); ++l) {
          if (valueCounts[l]) continue;  // counted from the values
          const ByteCounts counts = part.counters[l].totals();
          for (int v = 0; v < 256; ++v) result.layers[l].counts[v] += counts[v];
        }
        result.noDataFill += part.noData;
        result.qaFill += part.qaOnly;
      });
  valueCounts.clear();
  return result;
}

std::string describeLevels(const LevelMap& map, const LevelOptions& options) {
  if (map.keepsValues) return "8-bit values kept as levels";
  std::string text = "values " + number(map.lo) + ".." + number(map.hi) + " became levels 1..255";
  if (options.range) return text + " (range given)";
  return text + " (percentiles " + number(options.stretchPercent) + " and " +
         number(100 - options.stretchPercent) + " of the valid values)";
}

}  // namespace vandrel
