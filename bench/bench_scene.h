#pragma once
// The scene the product benchmarks run on: the bands in the folder named by VANDREL_SCENE
// (bench/scene.py makes one: tm1.bmp ... tm7.bmp), or else a synthetic 3000 x 3000 scene of
// seven bands in which nearly every pixel is a pattern of its own.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/layers.h"

namespace vandrel::bench {

// The band files of the VANDREL_SCENE folder in name order; empty without one.
inline std::vector<std::string> sceneFiles() {
  std::vector<std::string> files;
  const char* folder = std::getenv("VANDREL_SCENE");
  if (!folder || !std::filesystem::is_directory(folder)) return files;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    if (e.path().extension() == ".bmp") files.push_back(e.path().string());
  std::sort(files.begin(), files.end());
  return files;
}

inline LS_layers8 syntheticScene(int size = 3000, int bands = 7) {
  LS_layers8 set;
  set.setLength(bands);
  std::uint64_t state = 0x9E3779B97F4A7C15ULL;
  for (int j = 0; j < bands; ++j) {
    TPrepBMP8& layer = set[j];
    layer.FileName = "synthetic" + std::to_string(j + 1);
    layer.Width = layer.Height = size;
    layer.Pixels.resize(static_cast<std::size_t>(size) * size);
    for (auto& v : layer.Pixels) {
      state ^= state << 13;
      state ^= state >> 7;
      state ^= state << 17;
      v = static_cast<std::uint8_t>(state >> 56);
    }
  }
  return set;
}

// The scene, loaded once per program.
inline const LS_layers8& scene() {
  static const LS_layers8 layers = [] {
    const std::vector<std::string> files = sceneFiles();
    if (files.empty()) return syntheticScene();
    LS_layers8 set;
    if (!LoadLayers(files, set)) std::exit(1);
    return set;
  }();
  return layers;
}

}  // namespace vandrel::bench
