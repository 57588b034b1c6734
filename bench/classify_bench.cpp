// Pattern classification on a full scene (see bench_scene.h for the scene).
#include <benchmark/benchmark.h>

#include "bench_scene.h"
#include "products/products.h"

namespace vandrel {
namespace {

// Times only the classification; the class count reported is the one from the last iteration's
// result.
void BM_ClassifyPatterns(benchmark::State& state) {
  const LS_layers8& layers = bench::scene();
  std::int32_t count = 0;
  for (auto _ : state) {
    Classification result = ClassifyPatterns(layers);
    count = result.count;
    benchmark::DoNotOptimize(result.ClassMap.data());
  }
  // Items are the first band's pixels per iteration, so the reported rate is pixels classified per
  // second.
  const auto pixels = static_cast<double>(layers[0].Pixels.size());
  state.counters["bands"] = layers.size();
  state.counters["pixels"] = pixels;
  state.counters["patterns"] = count;
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(pixels));
}
// Keeps iterating for at least 3 seconds in total before reporting.
BENCHMARK(BM_ClassifyPatterns)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

// The drawing that follows the classification: class map and both overlays into one raster.
void BM_DrawClassMapAndOverlays(benchmark::State& state) {
  const LS_layers8& layers = bench::scene();
  // The classification and the RGB map of bands at positions 2, 1, 0 are made once before the
  // loop, so only the drawing is timed.
  const Classification result = ClassifyPatterns(layers);
  const BigVector<TColor> rgb = RgbMap(layers, 2, 1, 0);
  Raster image(layers[0].Width, layers[0].Height, clBlack);
  // Every iteration draws into the same raster.
  for (auto _ : state) {
    drawClassMap(result.ClassMap, image.canvas());
    drawOrOverlay(result.ClassMap, rgb, image.canvas());
    drawAndOverlay(result.ClassMap, rgb, image.canvas());
    benchmark::DoNotOptimize(image.data());
  }
  // Counts three pixel passes per iteration: the class map and the two overlays.
  state.SetItemsProcessed(state.iterations() * 3 *
                          static_cast<std::int64_t>(layers[0].Pixels.size()));
}
BENCHMARK(BM_DrawClassMapAndOverlays)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vandrel

BENCHMARK_MAIN();
