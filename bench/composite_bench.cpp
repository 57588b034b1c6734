// The RGB composite on a full scene, beside what reading its three bands costs.
#include <benchmark/benchmark.h>

#include "bench_scene.h"
#include "core/bmp.h"
#include "products/products.h"

namespace vandrel {
namespace {

// Bands 3, 2, 1 (positions 2, 1, 0) into a raster of the scene's size, reused.
void BM_CombineRgb(benchmark::State& state) {
  const LS_layers8& layers = bench::scene();
  Raster target(layers[2].Width, layers[2].Height, clBlack);
  for (auto _ : state) {
    CombineRgb(layers, 2, 1, 0, target.canvas());
    benchmark::DoNotOptimize(target.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(layers[2].Pixels.size()));
}
BENCHMARK(BM_CombineRgb)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same with a new raster each time, as the batch tool makes it.
void BM_CombinedRgbNewRaster(benchmark::State& state) {
  const LS_layers8& layers = bench::scene();
  for (auto _ : state) {
    Raster composite = combinedRgb(layers, 2, 1, 0);
    benchmark::DoNotOptimize(composite.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(layers[2].Pixels.size()));
}
BENCHMARK(BM_CombinedRgbNewRaster)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RgbMap(benchmark::State& state) {
  const LS_layers8& layers = bench::scene();
  for (auto _ : state) {
    BigVector<TColor> map = RgbMap(layers, 2, 1, 0);
    benchmark::DoNotOptimize(map.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(layers[2].Pixels.size()));
}
BENCHMARK(BM_RgbMap)->Unit(benchmark::kMillisecond)->UseRealTime();

// The yardstick: reading the three band files (the loader's own decoding, files cached).
void BM_ReadThreeBands(benchmark::State& state) {
  const std::vector<std::string> files = bench::sceneFiles();
  if (files.size() < 3) {
    state.SkipWithError("needs VANDREL_SCENE (bench/scene.py makes one)");
    return;
  }
  for (auto _ : state)
    for (int i : {2, 1, 0}) {
      BandBytes band = readBmpBand(files[i]);
      benchmark::DoNotOptimize(band.pixels.data());
    }
}
BENCHMARK(BM_ReadThreeBands)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vandrel

BENCHMARK_MAIN();
