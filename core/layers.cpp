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

namespace {

using ByteCounts = std::array<std::uint64_t, 256>;

// Adds how many times each byte value occurs in p[0, n). Four tables of 32-bit counters take
// turns, so that a run of equal bytes does not wait on one counter; blocks keep every
// counter below 2^32.
void addByteCounts(const std::uint8_t* p, std::size_t n, ByteCounts& counts) {
  constexpr std::size_t kBlock = std::size_t{1} << 30;
  for (std::size_t start = 0; start < n; start += kBlock) {
    const std::uint8_t* q = p + start;
    const std::size_t m = std::min(kBlock, n - start);
    std::array<std::array<std::uint32_t, 256>, 4> t{};
    std::size_t i = 0;
    for (; i + 8 <= m; i += 8) {
      std::uint64_t w;
      std::memcpy(&w, q + i, 8);
      ++t[0][w & 0xFF];
      ++t[1][(w >> 8) & 0xFF];
      ++t[2][(w >> 16) & 0xFF];
      ++t[3][(w >> 24) & 0xFF];
      ++t[0][(w >> 32) & 0xFF];
      ++t[1][(w >> 40) & 0xFF];
      ++t[2][(w >> 48) & 0xFF];
      ++t[3][w >> 56];
    }
    for (; i < m; ++i) ++t[0][q[i]];
    for (int v = 0; v < 256; ++v) counts[v] += std::uint64_t{t[0][v]} + t[1][v] + t[2][v] + t[3][v];
  }
}

// Counting is the loader's largest cost after reading: a large band is counted in two
// halves at once when the machine has a second core. Counts are integers, so the result
// does not depend on the split.
ByteCounts byteCounts(const std::vector<std::uint8_t>& bytes) {
  constexpr std::size_t kSplitFrom = std::size_t{8} << 20;
  ByteCounts counts{}, firstHalf{};
  const std::size_t half = bytes.size() / 2;
  if (bytes.size() >= kSplitFrom && std::thread::hardware_concurrency() >= 2) {
    try {
      std::thread helper([&] { addByteCounts(bytes.data(), half, firstHalf); });
      addByteCounts(bytes.data() + half, bytes.size() - half, counts);
      helper.join();
      for (int v = 0; v < 256; ++v) counts[v] += firstHalf[v];
      return counts;
    } catch (const std::system_error&) {
      counts = {};  // no thread to be had: count in one go
    }
  }
  addByteCounts(bytes.data(), bytes.size(), counts);
  return counts;
}

}  // namespace

// Bins are counted as integers and weighted afterwards: v x count(v) is exactly what adding
// v once per pixel into a double gives, as every partial sum stays far below 2^53.
bool computeHistogram(TPrepBMP8& layer) {
  const ByteCounts counts = byteCounts(layer.Pixels);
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
