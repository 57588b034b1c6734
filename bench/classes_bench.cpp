// Binning and the class table beside the classification on a full scene (see bench_scene.h):
// BM_ClassifyPatterns of classify_bench is the yardstick.
#include <benchmark/benchmark.h>

#include "bench_scene.h"
#include "products/bins.h"
#include "products/class_table.h"
#include "products/products.h"

namespace vandrel {
namespace {

constexpr Binning kBins{8, false};

void BM_Classify(benchmark::State& state) {
  const LS_layers8& layers = bench::scene();
  std::int32_t count = 0;
  for (auto _ : state) {
    Classification result = ClassifyPatterns(layers);
    count = result.count;
    benchmark::DoNotOptimize(result.ClassMap.data());
  }
  state.counters["patterns"] = count;
}
BENCHMARK(BM_Classify)->Unit(benchmark::kMillisecond)->UseRealTime();

// Binning the bands into 8 equal bins and classifying the binned bands.
void BM_BinAndClassify(benchmark::State& state) {
  const LS_layers8& layers = bench::scene();
  std::int32_t count = 0;
  for (auto _ : state) {
    const BinnedLayers binned = binnedLayers(layers, kBins);
    Classification result = ClassifyPatterns(binned.layers);
    count = result.count;
    benchmark::DoNotOptimize(result.ClassMap.data());
  }
  state.counters["patterns"] = count;
}
BENCHMARK(BM_BinAndClassify)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BinOnly(benchmark::State& state) {
  const LS_layers8& layers = bench::scene();
  for (auto _ : state) {
    const BinnedLayers binned = binnedLayers(layers, kBins);
    benchmark::DoNotOptimize(binned.layers[0].Pixels.data());
  }
}
BENCHMARK(BM_BinOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

// The class table of the binned classes (levels ranges and sums) and of the exact ones.
void BM_ClassTableBinned(benchmark::State& state) {
  const LS_layers8& layers = bench::scene();
  const Classification classes = ClassifyPatterns(binnedLayers(layers, kBins).layers);
  for (auto _ : state) {
    const ClassTable table(classes, layers, true);
    benchmark::DoNotOptimize(table.validPixels());
  }
}
BENCHMARK(BM_ClassTableBinned)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ClassTableExact(benchmark::State& state) {
  const LS_layers8& layers = bench::scene();
  const Classification classes = ClassifyPatterns(layers);
  for (auto _ : state) {
    const ClassTable table(classes, layers, false);
    benchmark::DoNotOptimize(table.validPixels());
  }
}
BENCHMARK(BM_ClassTableExact)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vandrel

BENCHMARK_MAIN();
