#include "products/class_table.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numeric>

namespace vandrel {

ClassTable::ClassTable(const Classification& classes, const LS_layers8& layers, bool binned,
                       const std::vector<ClassTableBand>& bands, std::optional<double> pixelArea)
    : m_count(classes.count), m_pixelArea(pixelArea) {
  const int nb = layers.size();
  const std::size_t n = classes.ClassMap.size();
  for (const TPrepBMP8& layer : layers)
    if (layer.Pixels.size() != n)
      throw EProductRefused("The class map and the bands differ in size.");
  if (!bands.empty() && static_cast<int>(bands.size()) != nb)
    throw EProductRefused("The class table needs one description per band.");
  m_bands = bands.empty() ? std::vector<ClassTableBand>(nb) : bands;
  for (int j = 0; j < nb; ++j) {
    m_names.push_back(layers[j].FileName);
    if (const BandRaw* raw = m_bands[j].raw) {
      const std::size_t samples =
          raw->type == SampleType::UInt8 ? raw->bytes.size() : raw->words.size();
      if (samples != n) throw EProductRefused("The class map and the bands differ in size.");
    }
  }

  Accumulator empty;
  std::fill(std::begin(empty.lo), std::end(empty.lo), 255);
  std::fill(std::begin(empty.hi), std::end(empty.hi), 0);
  m_acc.assign(static_cast<std::size_t>(m_count) + 1, empty);
  m_sums.resize(nb);
  for (int j = 0; j < nb; ++j)
    if (m_bands[j].raw) m_sums[j].assign(static_cast<std::size_t>(m_count) + 1, 0);
  // Level sums of binned classes, all bands of a class side by side, so that the one pass
  // touches two places per pixel rather than one per band.
  if (binned) m_levelSums.assign((static_cast<std::size_t>(m_count) + 1) * nb, 0);

  const std::int32_t* map = classes.ClassMap.data();
  const std::uint8_t* level[kMaxBands] = {};
  for (int j = 0; j < nb; ++j) level[j] = layers[j].Pixels.data();
  // The one pass: counts, level ranges and level sums of every band; then the raw sums of
  // each band that has raw samples, a loop of its own so that the sample type is chosen once.
  for (std::size_t k = 0; k < n; ++k) {
    const std::int32_t c = map[k];
    if (c <= 0 || c > m_count) continue;
    Accumulator& a = m_acc[c];
    ++a.pixels;
    for (int j = 0; j < nb; ++j) {
      const std::uint8_t v = level[j][k];
      a.lo[j] = std::min(a.lo[j], v);
      a.hi[j] = std::max(a.hi[j], v);
    }
    if (binned) {
      std::uint64_t* sum = m_levelSums.data() + static_cast<std::size_t>(c) * nb;
      for (int j = 0; j < nb; ++j) sum[j] += level[j][k];
    }
  }
  for (int j = 0; j < nb; ++j) {
    if (m_sums[j].empty()) continue;
    std::int64_t* sum = m_sums[j].data();
    const auto add = [&](auto value) {
      for (std::size_t k = 0; k < n; ++k) {
        const std::int32_t c = map[k];
        if (c > 0 && c <= m_count) sum[c] += value(k);
      }
    };
    const BandRaw* raw = m_bands[j].raw;
    if (raw->type == SampleType::UInt8)
      add([p = raw->bytes.data()](std::size_t k) { return p[k]; });
    else if (raw->type == SampleType::UInt16)
      add([p = raw->words.data()](std::size_t k) { return p[k]; });
    else
      add([p = raw->words.data()](std::size_t k) { return static_cast<std::int16_t>(p[k]); });
  }
  for (std::int32_t c = 1; c <= m_count; ++c) m_valid += m_acc[c].pixels;
}

double ClassTable::percent(std::int32_t c) const {
  return m_valid == 0 ? 0.0 : 100.0 * m_acc[c].pixels / static_cast<double>(m_valid);
}

std::optional<double> ClassTable::area(std::int32_t c) const {
  if (!m_pixelArea) return std::nullopt;
  return *m_pixelArea * m_acc[c].pixels;
}

double ClassTable::mean(std::int32_t c, int band) const {
  const Accumulator& a = m_acc[c];
  if (a.pixels == 0) return 0;
  if (!m_sums[band].empty()) return static_cast<double>(m_sums[band][c]) / a.pixels;
  if (!m_levelSums.empty())
    return static_cast<double>(m_levelSums[static_cast<std::size_t>(c) * bands() + band]) /
           a.pixels;
  return a.lo[band];
}

double ClassTable::reflectance(std::int32_t c, int band) const {
  return mean(c, band) * *m_bands[band].reflectanceMult + m_bands[band].reflectanceAdd.value_or(0);
}

std::vector<std::int32_t> ClassTable::bySize() const {
  std::vector<std::int32_t> order(static_cast<std::size_t>(m_count));
  std::iota(order.begin(), order.end(), 1);
  std::stable_sort(order.begin(), order.end(), [this](std::int32_t a, std::int32_t b) {
    return m_acc[a].pixels > m_acc[b].pixels;
  });
  return order;
}

std::vector<ClassTableBand> tableBands(std::span<const SceneLayer> details, int layers) {
  std::vector<ClassTableBand> bands(static_cast<std::size_t>(std::max(layers, 0)));
  for (std::size_t j = 0; j < details.size() && j < bands.size(); ++j) {
    const SceneLayer& detail = details[j];
    if (!detail.levels.keepsValues && !detail.raw.words.empty()) bands[j].raw = &detail.raw;
    bands[j].reflectanceMult = detail.header.meta.reflectanceMult;
    if (bands[j].reflectanceMult)
      bands[j].reflectanceAdd = detail.header.meta.reflectanceAdd.value_or(0);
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

// A field as RFC 4180 wants it: quoted, its quotes doubled, when it holds a comma, a quote
// or a line break.
void appendField(std::string& out, const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) {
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

std::string classesCsv(const ClassTable& table) {
  std::string out = "class,pixels,percent,area_m2,area_ha";
  for (int j = 0; j < table.bands(); ++j) {
    for (const char* column : {"_min", "_max", "_mean", "_reflectance"}) {
      if (column[1] == 'r' && !table.hasReflectance(j)) continue;
      out += ',';
      appendField(out, table.bandName(j) + column);
    }
  }
  out += "\r\n";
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
    out += "\r\n";
  }
  return out;
}

}  // namespace vandrel
