#include "core/layers.h"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <thread>

#include "core/bmp.h"
#include "core/core_ui.h"
#include "core/errors.h"

namespace vandrel {

LS_layers8 LoadedLayers;
std::vector<std::string> BandFiles;

void LS_layers8::setLength(int n) {
  m_set = std::make_shared<std::vector<TPrepBMP8>>(static_cast<std::size_t>(std::max(n, 0)));
}

const std::vector<TPrepBMP8>& LS_layers8::records() const {
  static const std::vector<TPrepBMP8> kNone;
  return m_set ? *m_set : kNone;
}

std::string fileNameOf(const std::string& path) {
  const auto cut = path.find_last_of("\\/:");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

void ByteCounter::add(const std::uint8_t* p, std::size_t n) {
  while (n > 0) {
    const std::size_t m = std::min(n, kFlushAt - m_pending);
    std::size_t i = 0;
    for (; i + 8 <= m; i += 8) {
      std::uint64_t w;
      std::memcpy(&w, p + i, 8);
      ++m_tables[0][w & 0xFF];
      ++m_tables[1][(w >> 8) & 0xFF];
      ++m_tables[2][(w >> 16) & 0xFF];
      ++m_tables[3][(w >> 24) & 0xFF];
      ++m_tables[0][(w >> 32) & 0xFF];
      ++m_tables[1][(w >> 40) & 0xFF];
      ++m_tables[2][(w >> 48) & 0xFF];
      ++m_tables[3][w >> 56];
    }
    for (; i < m; ++i) ++m_tables[0][p[i]];
    m_pending += m;
    p += m;
    n -= m;
    if (m_pending == kFlushAt) flush();
  }
}

void ByteCounter::flush() {
  for (int v = 0; v < 256; ++v)
    m_totals[v] += std::uint64_t{m_tables[0][v]} + m_tables[1][v] + m_tables[2][v] + m_tables[3][v];
  m_tables = {};
  m_pending = 0;
}

ByteCounts ByteCounter::totals() {
  flush();
  return m_totals;
}

namespace {

// Counting is the loader's largest cost after reading: a large band is counted in two
// halves at once when the machine has a second core. Counts are integers, so the result
// does not depend on the split.
ByteCounts byteCounts(const std::vector<std::uint8_t>& bytes) {
  constexpr std::size_t kSplitFrom = std::size_t{8} << 20;
  ByteCounter counter;
  const std::size_t half = bytes.size() / 2;
  if (bytes.size() >= kSplitFrom && std::thread::hardware_concurrency() >= 2) {
    try {
      ByteCounter firstHalf;
      std::thread helper([&] { firstHalf.add(bytes.data(), half); });
      counter.add(bytes.data() + half, bytes.size() - half);
      helper.join();
      ByteCounts counts = counter.totals();
      const ByteCounts first = firstHalf.totals();
      for (int v = 0; v < 256; ++v) counts[v] += first[v];
      return counts;
    } catch (const std::system_error&) {
      counter = {};  // no thread to be had: count in one go
    }
  }
  counter.add(bytes.data(), bytes.size());
  return counter.totals();
}

}  // namespace

bool computeHistogram(TPrepBMP8& layer) { return setHistogram(layer, byteCounts(layer.Pixels)); }

// Bins are counted as integers and weighted afterwards: v x count(v) is exactly what adding
// v once per pixel into a double gives, as every partial sum stays far below 2^53.
bool setHistogram(TPrepBMP8& layer, const ByteCounts& counts) {
  std::array<double, 256> bins{};
  long double total = 0;
  for (int v = 0; v < 256; ++v) {
    bins[v] = static_cast<double>(counts[v] * static_cast<std::uint64_t>(v));
    total += bins[v];
  }
  layer.Total = total;
  if (total == 0) return false;
  long double peak = 0;
  for (int v = 0; v < 256; ++v) {
    layer.Histogram[v] = static_cast<double>(static_cast<long double>(bins[v]) / total);
    peak = std::max(peak, static_cast<long double>(layer.Histogram[v]));
  }
  layer.Peak = peak;
  for (int v = 0; v < 256; ++v)
    layer.Histogram[v] = static_cast<double>(static_cast<long double>(layer.Histogram[v]) / peak);
  return true;
}

bool readLayers(const std::vector<std::string>& paths, LS_layers8& layers, CoreUi& ui) {
  const int n = static_cast<int>(paths.size());
  layers.setLength(n);
  if (n > kMaxBands) {
    ui.messageBox("Sorry, the number of pictures exceeds 7. Correct it and try again.", "Error");
    return false;
  }
  for (int i = 0; i < n; ++i) {
    ui.bandProgress(i, n, paths[i]);
    ui.processPendingEvents();
    BandBytes band;
    try {
      band = readBmpBand(paths[i]);
    } catch (EBitmapError& e) {
      e.concerns(paths[i]);  // with several bands, the message alone does not tell which
      throw;
    }
    TPrepBMP8& layer = layers[i];
    layer.FileName = fileNameOf(paths[i]);
    layer.Width = band.width;
    layer.Height = band.height;
    layer.Pixels = std::move(band.pixels);
    if (!computeHistogram(layer)) {
      ui.messageBox("The picture (" + layer.FileName + ") seems to be black!", "Operation aborted");
      return false;
    }
  }
  return true;
}

bool LoadLayers(std::vector<std::string> paths, LS_layers8& layers) {
  if (!readLayers(paths, layers, coreUi())) return false;
  LoadedLayers = layers;
  return true;
}

}  // namespace vandrel
