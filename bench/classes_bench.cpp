// Binning and the class table beside the classification on a full scene (see bench_scene.h):
// BM_Classify is the yardstick.
//   VANDREL_SCENE_BANDS=a.TIF:b.TIF:... classes_bench  runs on bands read through GDAL
// (bench/landsat_scene.py makes a Landsat-8-size scene), the tables with their raw samples.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <sstream>

#include "bench_scene.h"
#include "formats/gdal/gdal_bands.h"
#include "products/bins.h"
#include "products/class_edits.h"
#include "products/class_table.h"
#include "products/products.h"
#include "products/scene_load.h"

namespace vandrel {
namespace {

// The bands of VANDREL_SCENE_BANDS, read once; empty without it.
const SceneLoad& gdalScene() {
  static const SceneLoad scene = [] {
    const char* env = std::getenv("VANDREL_SCENE_BANDS");
    if (!env || !*env) return SceneLoad{};
    std::vector<std::string> paths;
    std::stringstream list(env);
    for (std::string path; std::getline(list, path, ':');) paths.push_back(path);
    return loadScene(paths, {}, gdal::openBandArgument);
  }();
  return scene;
}

const LS_layers8& sceneLayers() {
  return gdalScene().details.empty() ? bench::scene() : gdalScene().layers;
}

// What the batch tool gives the table of each band: its raw samples where the levels are
// not its values.
std::vector<ClassTableBand> tableBands() {
  std::vector<ClassTableBand> bands(static_cast<std::size_t>(sceneLayers().size()));
  const auto& details = gdalScene().details;
  for (std::size_t j = 0; j < details.size(); ++j)
    if (!details[j].levels.keepsValues && !details[j].raw.words.empty())
      bands[j].raw = &details[j].raw;
  return bands;
}

constexpr Binning kBins{8, false};

void BM_Classify(benchmark::State& state) {
  const LS_layers8& layers = sceneLayers();
  std::int32_t count = 0;
  for (auto _ : state) {
    Classification result = ClassifyPatterns(layers);
    count = result.count;
    benchmark::DoNotOptimize(result.ClassMap.data());
  }
  state.counters["patterns"] = count;
}
BENCHMARK(BM_Classify)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// Binning the bands into 8 equal bins and classifying the binned bands.
void BM_BinAndClassify(benchmark::State& state) {
  const LS_layers8& layers = sceneLayers();
  std::int32_t count = 0;
  for (auto _ : state) {
    const BinnedLayers binned = binnedLayers(layers, kBins);
    Classification result = ClassifyPatterns(binned.layers);
    count = result.count;
    benchmark::DoNotOptimize(result.ClassMap.data());
  }
  state.counters["patterns"] = count;
}
BENCHMARK(BM_BinAndClassify)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_BinOnly(benchmark::State& state) {
  const LS_layers8& layers = sceneLayers();
  for (auto _ : state) {
    const BinnedLayers binned = binnedLayers(layers, kBins);
    benchmark::DoNotOptimize(binned.layers[0].Pixels.data());
  }
}
BENCHMARK(BM_BinOnly)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// The class table of the binned classes (levels ranges and sums) and of the exact ones.
void BM_ClassTableBinned(benchmark::State& state) {
  const LS_layers8& layers = sceneLayers();
  const Classification classes = ClassifyPatterns(binnedLayers(layers, kBins).layers);
  for (auto _ : state) {
    const ClassTable table(classes, layers, true, tableBands());
    benchmark::DoNotOptimize(table.validPixels());
  }
}
BENCHMARK(BM_ClassTableBinned)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_ClassTableExact(benchmark::State& state) {
  const LS_layers8& layers = sceneLayers();
  const Classification classes = ClassifyPatterns(layers);
  for (auto _ : state) {
    const ClassTable table(classes, layers, false, tableBands());
    benchmark::DoNotOptimize(table.validPixels());
  }
}
BENCHMARK(BM_ClassTableExact)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// A merge of two classes on the desktop's worker: the plan, the renumbered class map and the
// merged table of the exact classes (the first and the last class merged, so that every
// class after the first is renumbered).
void BM_MergeClasses(benchmark::State& state) {
  const LS_layers8& layers = sceneLayers();
  const Classification classes = ClassifyPatterns(layers);
  const ClassTable table(classes, layers, false, tableBands());
  const std::vector<std::int32_t> selected = {1, classes.count};
  for (auto _ : state) {
    const ClassMerge merge = planMerge(classes.count, selected);
    const Classification merged = mergedClassification(classes, merge);
    const ClassTable mergedTable = table.merged(merge);
    benchmark::DoNotOptimize(mergedTable.validPixels());
    benchmark::DoNotOptimize(merged.ClassMap.data());
  }
  state.counters["patterns"] = classes.count;
}
BENCHMARK(BM_MergeClasses)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// The two overlays redrawn for the merged map from the overlays shown.
void BM_MergeOverlays(benchmark::State& state) {
  const LS_layers8& layers = sceneLayers();
  const Classification classes = ClassifyPatterns(layers);
  const Classification merged = mergedClassification(
      classes, planMerge(classes.count, std::vector<std::int32_t>{1, classes.count}));
  const int width = layers[0].Width, height = layers[0].Height;
  const BigVector<TColor> rgb = RgbMap(layers, 0, 1, 2);
  Raster orBefore(width, height), andBefore(width, height);
  drawOrOverlay(classes.ClassMap, rgb, orBefore.canvas());
  drawAndOverlay(classes.ClassMap, rgb, andBefore.canvas());
  for (auto _ : state) {
    Raster orAfter(width, height), andAfter(width, height);
    mergeOverlays(classes.ClassMap, merged.ClassMap, orBefore, andBefore, orAfter, andAfter);
    benchmark::DoNotOptimize(orAfter.data());
  }
}
BENCHMARK(BM_MergeOverlays)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace
}  // namespace vandrel

BENCHMARK_MAIN();
