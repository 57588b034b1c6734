#include "core/layers.h"

#include <algorithm>
#include <cstring>

#include "core/bmp.h"
#include "core/core_ui.h"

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

// How many times each byte value occurs. Four tables of 32-bit counters take turns, so that
// a run of equal bytes does not wait on one counter; blocks keep every counter below 2^32.
std::array<std::uint64_t, 256> byteCounts(const std::vector<std::uint8_t>& bytes) {
  std::array<std::uint64_t, 256> counts{};
  constexpr std::size_t kBlock = std::size_t{1} << 30;
  for (std::size_t start = 0; start < bytes.size(); start += kBlock) {
    const std::uint8_t* p = bytes.data() + start;
    const std::size_t n = std::min(kBlock, bytes.size() - start);
    std::array<std::array<std::uint32_t, 256>, 4> t{};
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      std::uint64_t w;
      std::memcpy(&w, p + i, 8);
      ++t[0][w & 0xFF];
      ++t[1][(w >> 8) & 0xFF];
      ++t[2][(w >> 16) & 0xFF];
      ++t[3][(w >> 24) & 0xFF];
      ++t[0][(w >> 32) & 0xFF];
      ++t[1][(w >> 40) & 0xFF];
      ++t[2][(w >> 48) & 0xFF];
      ++t[3][w >> 56];
    }
    for (; i < n; ++i) ++t[0][p[i]];
    for (int v = 0; v < 256; ++v) counts[v] += std::uint64_t{t[0][v]} + t[1][v] + t[2][v] + t[3][v];
  }
  return counts;
}

// Fills the layer's histogram from its pixels; returns false for a black band. Bins are
// counted as integers and weighted afterwards: v x count(v) is exactly what adding v once
// per pixel into a double gives, as every partial sum stays far below 2^53.
bool computeHistogram(TPrepBMP8& layer) {
  const std::array<std::uint64_t, 256> counts = byteCounts(layer.Pixels);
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

}  // namespace

bool LoadLayers(std::vector<std::string> paths, LS_layers8& layers) {
  const int n = static_cast<int>(paths.size());
  layers.setLength(n);
  if (n > kMaxBands) {
    coreUi().messageBox("Sorry, the number of pictures exceeds 7. Correct it and try again.",
                        "Error");
    return false;
  }
  for (int i = 0; i < n; ++i) {
    coreUi().bandProgress(i, n, paths[i]);
    coreUi().processPendingEvents();
    BandBytes band = readBmpBand(paths[i]);
    TPrepBMP8& layer = layers[i];
    layer.FileName = fileNameOf(paths[i]);
    layer.Width = band.width;
    layer.Height = band.height;
    layer.Pixels = std::move(band.pixels);
    if (!computeHistogram(layer)) {
      coreUi().messageBox("The picture (" + layer.FileName + ") seems to be black!",
                          "Operation aborted");
      return false;
    }
  }
  LoadedLayers = layers;
  return true;
}

}  // namespace vandrel
