#include "products/class_table.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <numeric>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/document_text.h"
#include "products/class_edits.h"
#include "products/classify/keys.h"
#include "products/classify/two_threads.h"

namespace vandrel {

namespace {

// A band's values as the sums take them: raw samples (Int16 ones raised by 32,768 so that no
// value is negative) or levels; none when the band's mean is its level.
struct ValueSource {
  enum class Kind { None, Bytes, Words, SignedWords } kind = Kind::None;
  const void* data = nullptr;
};

constexpr std::size_t kBlock = 512;           // pixels whose values are gathered at a time
constexpr std::size_t kAhead = 16;            // rows prefetched ahead of their update
constexpr std::uint32_t kSpillMask = 0xFFFF;  // sums spill every 65,536 pixels of a class
// Classes are dealt to the two workers in groups of 16, so that no cache line of the rows
// (nor of the exact classes' levels) is written by both.
constexpr int kGroupShift = 4;
// Tables of at most this many classes are kept once per worker (at most 4 MiB each).
constexpr std::size_t kPrivateRows = std::size_t{1} << 16;
// Blocks between two calls of the caller's check (about a million pixels).
constexpr std::size_t kCheckBlocks = 2048;

// A file name without its last extension ("b1.bmp" gives "b1"); a name that is all extension
// stays whole.
std::string fileStem(const std::string& fileName) {
  const std::size_t dot = fileName.rfind('.');
  return dot == std::string::npos || dot == 0 ? fileName : fileName.substr(0, dot);
}

// `name`, or with the layer's position (_1, _2, ...) appended while one of `taken` has it.
std::string uniqueName(const std::string& name, int layer, const std::vector<std::string>& taken) {
  const std::string suffix = '_' + std::to_string(layer + 1);
  std::string unique = name;
  while (std::find(taken.begin(), taken.end(), unique) != taken.end()) unique.append(suffix);
  return unique;
}

using Spill = std::pair<std::int32_t, std::array<std::uint64_t, kMaxBands>>;

// One worker's part of the pass: every pixel whose class is in the worker's groups (every
// pixel when `worker` is -1) adds to its class's row. Stride is the row's words (1, 8, 16).
// LevelSums: every sum is of levels, which the pixel's key holds already.
template <int Stride, bool LevelSums = false>
void accumulate(const std::int32_t* map, std::size_t begin, std::size_t end, std::int32_t count,
                const detail::KeySource& keys, const ValueSource* sources, int bands,
                std::uint32_t* rows, std::uint64_t* levels, int worker, std::vector<Spill>& spills,
                const std::function<void()>& check) {
  constexpr bool kSums = Stride >= 8;
  constexpr bool kGather = kSums && !LevelSums;
  constexpr bool kRanges = Stride == 16;
  alignas(64) std::uint64_t key[kBlock];
  alignas(64) std::uint32_t value[kGather ? kBlock : 1][8] = {};
  std::uint32_t pick[kBlock + kAhead];
  std::size_t blocks = 0;
  for (std::size_t first = begin; first < end; first += kBlock) {
    if (check && ++blocks % kCheckBlocks == 0) check();
    const std::size_t len = std::min(kBlock, end - first);
    const std::int32_t* c = map + first;
    // The pixels of this worker's classes, without a branch per pixel.
    std::size_t picked = 0;
    for (std::size_t i = 0; i < len; ++i) {
      pick[picked] = static_cast<std::uint32_t>(i);
      const bool valid = static_cast<std::uint32_t>(c[i] - 1) < static_cast<std::uint32_t>(count);
      const bool mine = worker < 0 || ((c[i] >> kGroupShift) & 1) == worker;
      picked += valid & mine;
    }
    if (picked == 0) continue;
    keys.fill(first, len, key);
    if constexpr (kGather) {
      // The next block's samples are asked for now: the sequential reads of up to seven
      // bands of samples, seven of levels and the class map are more streams than the
      // hardware follows on its own.
      if (first + 2 * kBlock <= end)
        for (int j = 0; j < bands; ++j)
          if (sources[j].kind == ValueSource::Kind::Words ||
              sources[j].kind == ValueSource::Kind::SignedWords) {
            const auto* next = static_cast<const std::uint16_t*>(sources[j].data) + first + kBlock;
            for (std::size_t b = 0; b < kBlock * 2; b += 64)
              __builtin_prefetch(reinterpret_cast<const char*>(next) + b);
          }
      for (int j = 0; j < bands; ++j) {
        const ValueSource& s = sources[j];
        const int w = bands - 1 - j;  // sums are in the order of the key's bytes
        switch (s.kind) {
          case ValueSource::Kind::None:
            break;
          case ValueSource::Kind::Bytes:
            for (std::size_t i = 0; i < len; ++i)
              value[i][w] = static_cast<const std::uint8_t*>(s.data)[first + i];
            break;
          case ValueSource::Kind::Words:
            for (std::size_t i = 0; i < len; ++i)
              value[i][w] = static_cast<const std::uint16_t*>(s.data)[first + i];
            break;
          case ValueSource::Kind::SignedWords:
            for (std::size_t i = 0; i < len; ++i)
              value[i][w] = static_cast<const std::uint16_t*>(s.data)[first + i] ^ 0x8000u;
            break;
        }
      }
      for (std::size_t i = 0; i < len; ++i) value[i][kMaxBands] = 1;  // the pixel count
    }
    for (std::size_t p = 0; p < kAhead; ++p) pick[picked + p] = pick[picked - 1];
    for (std::size_t p = 0; p < picked; ++p) {
      __builtin_prefetch(rows + static_cast<std::size_t>(c[pick[p + kAhead]]) * Stride);
      const std::uint32_t i = pick[p];
      const std::int32_t cls = c[i];
      std::uint32_t* r = rows + static_cast<std::size_t>(cls) * Stride;
      if constexpr (!kSums) {
        if (r[0]++ == 0) levels[cls] = key[i];
      } else {
        if constexpr (LevelSums) {
#if defined(__SSE2__)
          // The key's bytes widened to 32 bits, and 1 for the pixel count in word 7 (the
          // key's byte 7 is always 0).
          const __m128i zero = _mm_setzero_si128();
          const __m128i k16 =
              _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(key + i)), zero);
          auto* sums = reinterpret_cast<__m128i*>(r);
          _mm_storeu_si128(sums,
                           _mm_add_epi32(_mm_loadu_si128(sums), _mm_unpacklo_epi16(k16, zero)));
          _mm_storeu_si128(sums + 1, _mm_add_epi32(_mm_loadu_si128(sums + 1),
                                                   _mm_add_epi32(_mm_unpackhi_epi16(k16, zero),
                                                                 _mm_set_epi32(1, 0, 0, 0))));
#else
          for (int q = 0; q < 7; ++q) r[q] += key[i] >> (8 * q) & 0xFF;
          ++r[kMaxBands];
#endif
        } else {
          for (int j = 0; j < 8; ++j) r[j] += value[i][j];
        }
        if constexpr (kRanges) {
#if defined(__SSE2__)
          auto* range = reinterpret_cast<__m128i*>(r + 8);
          const __m128i k = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(key + i));
          const __m128i lohi = _mm_loadu_si128(range);
          // lo in the low half, hi in the high half: min of the one, max of the other.
          const __m128i lo = _mm_min_epu8(lohi, k);
          const __m128i hi = _mm_max_epu8(lohi, _mm_unpacklo_epi64(k, k));
          _mm_storeu_si128(range, _mm_unpacklo_epi64(lo, _mm_unpackhi_epi64(hi, hi)));
#else
          std::uint64_t lo, hi;
          std::memcpy(&lo, r + 8, 8);
          std::memcpy(&hi, r + 10, 8);
          std::uint64_t l = 0, h = 0;
          for (int q = 0; q < 64; q += 8) {
            const std::uint64_t v = key[i] >> q & 0xFF;
            l |= std::min(lo >> q & 0xFF, v) << q;
            h |= std::max(hi >> q & 0xFF, v) << q;
          }
          std::memcpy(r + 8, &l, 8);
          std::memcpy(r + 10, &h, 8);
#endif
        } else if (r[kMaxBands] == 1) {
          levels[cls] = key[i];
        }
        if ((r[kMaxBands] & kSpillMask) == 0) {
          Spill s{cls, {}};
          for (int j = 0; j < kMaxBands; ++j) {
            s.second[j] = r[j];
            r[j] = 0;
          }
          spills.push_back(s);
        }
      }
    }
  }
}

}  // namespace

ClassTable::ClassTable(const Classification& classes, const LS_layers8& layers, bool binned,
                       const std::vector<ClassTableBand>& bands, std::optional<double> pixelArea,
                       const std::function<void()>& check)
    : m_count(classes.count), m_pixelArea(pixelArea) {
  const int nb = layers.size();
  const std::size_t n = classes.ClassMap.size();
  for (const TPrepBMP8& layer : layers)
    if (layer.Pixels.size() != n)
      throw EProductRefused("The class map and the bands differ in size.");
  if (!bands.empty() && static_cast<int>(bands.size()) != nb)
    throw EProductRefused("The class table needs one description per band.");
  m_bands = bands.empty() ? std::vector<ClassTableBand>(nb) : bands;
  ValueSource sources[kMaxBands];
  bool anyRaw = false;
  for (int j = 0; j < nb; ++j) {
    m_names.push_back(uniqueName(
        m_bands[j].name.empty() ? fileStem(layers[j].FileName) : m_bands[j].name, j, m_names));
    if (const BandRaw* raw = m_bands[j].raw) {
      const std::size_t samples =
          raw->type == SampleType::UInt8 ? raw->bytes.size() : raw->words.size();
      if (samples != n) throw EProductRefused("The class map and the bands differ in size.");
      anyRaw = true;
      m_summed[j] = true;
      if (raw->type == SampleType::UInt8)
        sources[j] = {ValueSource::Kind::Bytes, raw->bytes.data()};
      else if (raw->type == SampleType::UInt16)
        sources[j] = {ValueSource::Kind::Words, raw->words.data()};
      else {
        sources[j] = {ValueSource::Kind::SignedWords, raw->words.data()};
        m_bias[j] = 0x8000;
      }
    } else if (binned) {
      // A binned class may span levels: its mean level is a sum too.
      m_summed[j] = true;
      sources[j] = {ValueSource::Kind::Bytes, layers[j].Pixels.data()};
    }
  }

  m_stride = binned ? 16 : anyRaw ? 8 : 1;
  const std::size_t rows = static_cast<std::size_t>(m_count) + 1;
  m_rows.assign(rows * m_stride, 0);
  if (binned) {
    for (std::size_t c = 0; c < rows; ++c) std::fill_n(&m_rows[c * 16 + 8], 2, ~0u);
  } else {
    m_levels.resize(rows);
  }

  const detail::KeySource keys(layers);
  const std::int32_t* map = classes.ClassMap.data();
  std::vector<Spill> spills[2];
  // Two workers share a large table by classes, in groups; a small one is cheaper to keep
  // twice, each worker adding up half of the pixels in its own and the second then added to
  // the first. A small scene is not worth a second thread.
  const bool twoWorkers = n >= (std::size_t{1} << 20);
  const bool byHalves = twoWorkers && rows <= kPrivateRows;
  std::vector<std::uint32_t> rows1;
  std::vector<std::uint64_t> levels1;
  if (byHalves) {
    rows1 = m_rows;
    levels1 = m_levels;
  }
  const auto pass = [&](int worker) {
    std::size_t begin = 0, end = n;
    int group = twoWorkers ? worker : -1;
    std::uint32_t* r = m_rows.data();
    std::uint64_t* l = m_levels.data();
    if (byHalves) {
      group = -1;
      (worker == 0 ? end : begin) = n / 2;
      if (worker == 1) {
        r = rows1.data();
        l = levels1.data();
      }
    }
    std::vector<Spill>& s = spills[worker];
    if (m_stride == 16 && !anyRaw)
      accumulate<16, true>(map, begin, end, m_count, keys, sources, nb, r, l, group, s, check);
    else if (m_stride == 16)
      accumulate<16>(map, begin, end, m_count, keys, sources, nb, r, l, group, s, check);
    else if (m_stride == 8)
      accumulate<8>(map, begin, end, m_count, keys, sources, nb, r, l, group, s, check);
    else
      accumulate<1>(map, begin, end, m_count, keys, sources, nb, r, l, group, s, check);
  };
  if (twoWorkers)
    detail::onTwoThreads(pass);
  else
    pass(0);
  if (byHalves) addHalf(rows1, levels1, spills[1]);

  // The spills by class, one entry per class.
  m_spills = std::move(spills[0]);
  m_spills.insert(m_spills.end(), spills[1].begin(), spills[1].end());
  std::sort(m_spills.begin(), m_spills.end(),
            [](const Spill& a, const Spill& b) { return a.first < b.first; });
  std::size_t kept = 0;
  for (std::size_t k = 0; k < m_spills.size(); ++k) {
    if (kept > 0 && m_spills[kept - 1].first == m_spills[k].first) {
      for (int j = 0; j < kMaxBands; ++j) m_spills[kept - 1].second[j] += m_spills[k].second[j];
    } else {
      m_spills[kept++] = m_spills[k];
    }
  }
  m_spills.resize(kept);
  for (std::int32_t c = 1; c <= m_count; ++c) m_valid += pixels(c);
  m_fill = n - m_valid;
}

void ClassTable::addHalf(const std::vector<std::uint32_t>& rows,
                         const std::vector<std::uint64_t>& levels, std::vector<Spill>& spills) {
  const int pixelAt = pixelWord();
  for (std::int32_t c = 1; c <= m_count; ++c) {
    const std::uint32_t* from = &rows[row(c)];
    std::uint32_t* to = &m_rows[row(c)];
    if (from[pixelAt] == 0) continue;
    if (to[pixelAt] == 0 && !m_levels.empty()) m_levels[c] = levels[c];
    to[pixelAt] += from[pixelAt];
    if (m_stride == 1) continue;
    // Sums that would overflow together go to the spills (which a class only has when it
    // holds more than kSpillMask pixels).
    Spill spill{c, {}};
    bool spilled = false;
    for (int j = 0; j < kMaxBands; ++j) {
      if (std::uint64_t{to[j]} + from[j] > 0xFFFFFFFFu) {
        spill.second[j] = from[j];
        spilled = true;
      } else {
        to[j] += from[j];
      }
    }
    if (spilled) spills.push_back(spill);
    if (m_stride == 16) {
      std::uint8_t* range = reinterpret_cast<std::uint8_t*>(to + 8);
      const std::uint8_t* other = reinterpret_cast<const std::uint8_t*>(from + 8);
      for (int q = 0; q < 8; ++q) {
        range[q] = std::min(range[q], other[q]);
        range[8 + q] = std::max(range[8 + q], other[8 + q]);
      }
    }
  }
}

std::int64_t ClassTable::sum(std::int32_t c, int band) const {
  const int word = bands() - 1 - band;
  std::uint64_t total = m_rows[row(c) + word];
  if (pixels(c) > kSpillMask) {
    const auto it = std::lower_bound(m_spills.begin(), m_spills.end(), c,
                                     [](const Spill& s, std::int32_t k) { return s.first < k; });
    if (it != m_spills.end() && it->first == c) total += it->second[word];
  }
  return static_cast<std::int64_t>(total) - m_bias[band] * pixels(c);
}

const ClassTable::MergedClass* ClassTable::mergedClass(std::int32_t c) const {
  const auto it = std::lower_bound(m_merged.begin(), m_merged.end(), c,
                                   [](const MergedClass& m, std::int32_t k) { return m.cls < k; });
  return it != m_merged.end() && it->cls == c ? &*it : nullptr;
}

std::uint8_t ClassTable::levelMin(std::int32_t c, int band) const {
  if (!m_merged.empty())
    if (const MergedClass* merged = mergedClass(c)) return merged->lo[band];
  if (m_stride != 16) return levelByte(m_levels[c], band);
  std::uint64_t lo;
  std::memcpy(&lo, &m_rows[row(c) + 8], 8);
  return levelByte(lo, band);
}

std::uint8_t ClassTable::levelMax(std::int32_t c, int band) const {
  if (!m_merged.empty())
    if (const MergedClass* merged = mergedClass(c)) return merged->hi[band];
  if (m_stride != 16) return levelByte(m_levels[c], band);
  std::uint64_t hi;
  std::memcpy(&hi, &m_rows[row(c) + 10], 8);
  return levelByte(hi, band);
}

double ClassTable::percent(std::int32_t c) const {
  return m_valid == 0 ? 0.0 : 100.0 * pixels(c) / static_cast<double>(m_valid);
}

std::optional<double> ClassTable::area(std::int32_t c) const {
  if (!m_pixelArea) return std::nullopt;
  return *m_pixelArea * pixels(c);
}

double ClassTable::mean(std::int32_t c, int band) const {
  const std::uint32_t count = pixels(c);
  if (count == 0) return 0;
  if (!m_merged.empty())
    if (const MergedClass* merged = mergedClass(c))
      return static_cast<double>(merged->sums[band]) / count;
  if (m_summed[band]) return static_cast<double>(sum(c, band)) / count;
  return levelMin(c, band);
}

std::string ClassTable::reflectanceColumn(int band) const {
  switch (m_bands[band].reflectanceKind) {
    case BandMeta::Reflectance::TopOfAtmosphere:
      return m_names[band] + "_toa_reflectance";
    case BandMeta::Reflectance::Surface:
      return m_names[band] + "_sr_reflectance";
    case BandMeta::Reflectance::None:
      break;
  }
  return m_names[band] + "_reflectance";
}

double ClassTable::reflectance(std::int32_t c, int band) const {
  return mean(c, band) * *m_bands[band].reflectanceMult + m_bands[band].reflectanceAdd.value_or(0);
}

std::vector<std::int32_t> ClassTable::bySize() const {
  // Linear in the count of classes, which for a full scene are tens of millions, and reading
  // the counts in class order only: the classes of fewer than 65,536 pixels are placed by a
  // counting sort on their pixels, after the few larger ones (at most a pixel in 65,536 of
  // the scene each), which a comparison sort orders.
  constexpr std::uint32_t kSmall = 1u << 16;
  std::vector<std::int32_t> large;
  std::vector<std::size_t> start(kSmall, 0);  // by kSmall - 1 - pixels: the most first
  for (std::int32_t c = 1; c <= m_count; ++c) {
    const std::uint32_t p = pixels(c);
    if (p < kSmall)
      ++start[kSmall - 1 - p];
    else
      large.push_back(c);
  }
  std::stable_sort(large.begin(), large.end(),
                   [this](std::int32_t a, std::int32_t b) { return pixels(a) > pixels(b); });
  std::vector<std::int32_t> order(static_cast<std::size_t>(m_count));
  std::copy(large.begin(), large.end(), order.begin());
  std::size_t at = large.size();
  for (std::size_t& s : start) at += std::exchange(s, at);
  for (std::int32_t c = 1; c <= m_count; ++c) {
    const std::uint32_t p = pixels(c);
    if (p < kSmall) order[start[kSmall - 1 - p]++] = c;
  }
  return order;
}

std::vector<ClassTableBand> tableBands(std::span<const SceneLayer> details, int layers) {
  std::vector<ClassTableBand> bands(static_cast<std::size_t>(std::max(layers, 0)));
  for (std::size_t j = 0; j < details.size() && j < bands.size(); ++j) {
    const SceneLayer& detail = details[j];
    if (!detail.levels.keepsValues && !detail.raw.words.empty()) bands[j].raw = &detail.raw;
    const BandMeta& meta = detail.header.meta;
    bands[j].reflectanceMult = meta.reflectanceMult;
    if (bands[j].reflectanceMult) {
      bands[j].reflectanceAdd = meta.reflectanceAdd.value_or(0);
      bands[j].reflectanceKind = meta.reflectanceKind;
    }
    // A band of a product goes by the product's name for it; a band of a file by the file's
    // stem, and its number when it is one of several there (its layer's name is not the
    // file's).
    const std::string file = fileNameOf(detail.header.path);
    bands[j].name = !meta.bandName.empty() ? meta.bandName
                    : detail.header.name == file
                        ? fileStem(file)
                        : fileStem(file) + "_b" + std::to_string(detail.header.bandInFile);
  }
  return bands;
}

std::optional<double> pixelArea(const BandGrid& grid) {
  if (!grid.geoTransform) return std::nullopt;
  const auto& g = *grid.geoTransform;
  return std::abs(g[1] * g[5] - g[2] * g[4]);
}

namespace {

// A number with `decimals` places after a '.', never in the locale's form.
void appendFixed(std::string& out, double v, int decimals) {
  char text[64];
  const auto [end, ec] =
      std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, decimals);
  out.append(text, ec == std::errc() ? end : text);
}

// A name as a field as RFC 4180 wants it: UTF-8 without control characters (so no line
// break either), quoted, its quotes doubled, when it holds a comma or a quote.
void appendField(std::string& out, const std::string& name) {
  const std::string text = documentText(name);
  if (text.find_first_of(",\"") == std::string::npos) {
    out += text;
    return;
  }
  out += '"';
  for (char ch : text) {
    if (ch == '"') out += '"';
    out += ch;
  }
  out += '"';
}

}  // namespace

std::string classesCsv(const ClassTable& table) { return classesCsv(table, ClassNames()); }

std::string classesCsv(const ClassTable& table, const ClassNames& names) {
  const bool ownNames = names.count() == table.count();
  std::string out = "class,pixels,percent,area_m2,area_ha";
  for (int j = 0; j < table.bands(); ++j) {
    for (const char* column : {"_min", "_max", "_mean"}) {
      out += ',';
      appendField(out, table.bandName(j) + column);
    }
    if (table.hasReflectance(j)) {
      out += ',';
      appendField(out, table.reflectanceColumn(j));
    }
  }
  out += ",name\r\n";
  for (std::int32_t c = 1; c <= table.count(); ++c) {
    out += std::to_string(c);
    out += ',';
    out += std::to_string(table.pixels(c));
    out += ',';
    appendFixed(out, table.percent(c), 6);
    out += ',';
    if (const auto area = table.area(c)) {
      appendFixed(out, *area, 2);
      out += ',';
      appendFixed(out, *area / 10000, 4);
    } else {
      out += ',';
    }
    for (int j = 0; j < table.bands(); ++j) {
      out += ',';
      out += std::to_string(table.levelMin(c, j));
      out += ',';
      out += std::to_string(table.levelMax(c, j));
      out += ',';
      appendFixed(out, table.mean(c, j), 4);
      if (table.hasReflectance(j)) {
        out += ',';
        appendFixed(out, table.reflectance(c, j), 6);
      }
    }
    out += ',';
    appendField(out, ownNames ? names.label(c) : defaultClassName(c));
    out += "\r\n";
  }
  return out;
}

std::string defaultClassName(std::int32_t value) {
  return value == 0 ? "fill" : "class " + std::to_string(value);
}

}  // namespace vandrel
