#include "core/layers.h"

#include <algorithm>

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

// Fills the layer's histogram from its pixels; returns false for a black band. Bins are
// counted as integers and weighted afterwards: v x count(v) is exactly what adding v once
// per pixel into a double gives, as every partial sum stays far below 2^53.
bool computeHistogram(TPrepBMP8& layer) {
  std::array<std::uint64_t, 256> counts{};
  for (std::uint8_t v : layer.Pixels) ++counts[v];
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
