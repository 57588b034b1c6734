// Binning, the class table and k-means clusters beside the classification on a full scene (see
// bench_scene.h): BM_Classify is the yardstick.
//   VANDREL_SCENE_BANDS=a.TIF:b.TIF:... classes_bench  runs on bands read through GDAL
// (bench/landsat_scene.py makes a Landsat-8-size scene), the tables with their raw samples.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <numeric>
#include <sstream>

#include "bench_scene.h"
#include "formats/gdal/gdal_bands.h"
#include "products/bins.h"
#include "products/class_colors.h"
#include "products/class_edits.h"
#include "products/class_table.h"
#include "products/clusters.h"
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

// The legend's and the colour table's distinct colours of the exact classes (tens of millions
// on a full scene): the ranking by size and a colour per class. The yardstick is a comparison
// sort of the classes by size, as the ranking was made before.
void BM_DistinctPalette(benchmark::State& state) {
  const LS_layers8& layers = sceneLayers();
  const ClassTable table(ClassifyPatterns(layers), layers, false);
  for (auto _ : state) {
    const std::vector<TColor> palette = distinctPalette(table);
    benchmark::DoNotOptimize(palette.data());
  }
  state.counters["classes"] = table.count();
}
BENCHMARK(BM_DistinctPalette)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_ComparisonSortBySize(benchmark::State& state) {
  const LS_layers8& layers = sceneLayers();
  const ClassTable table(ClassifyPatterns(layers), layers, false);
  for (auto _ : state) {
    std::vector<std::int32_t> order(static_cast<std::size_t>(table.count()));
    std::iota(order.begin(), order.end(), 1);
    std::stable_sort(order.begin(), order.end(), [&table](std::int32_t a, std::int32_t b) {
      return table.pixels(a) > table.pixels(b);
    });
    benchmark::DoNotOptimize(order.data());
  }
}
BENCHMARK(BM_ComparisonSortBySize)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// k-means clusters, K = 12, seed 1: the whole clustering from the bands to the class map.
constexpr int kClusters = 12;

void BM_Cluster(benchmark::State& state) {
  const LS_layers8& layers = sceneLayers();
  Clustering result;
  for (auto _ : state) {
    result = clusterLevels(layers, {kClusters, 1});
    benchmark::DoNotOptimize(result.classes.ClassMap.data());
  }
  state.counters["iterations"] = result.iterations;
  state.counters["sample_iterations"] = result.sampleIterations;
  state.counters["sse_per_pixel"] = result.sumOfSquares / static_cast<double>(ClassTable(
                                                              result.classes, layers, true)
                                                              .validPixels());
}
BENCHMARK(BM_Cluster)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// The yardstick: plain k-means on every valid pixel in doubles, one thread, no table and no
// bounds: k-means++ from the same generator and seed (SplitMix64, the first start's seed),
// then Lloyd's steps on all pixels by the same stop rule (fewer than 1 in 1000 pixels change,
// or 50 steps), or at most as many steps as the argument says (0: no limit). One start; the
// clustering runs ten on its table.
void BM_PlainPixelKMeans(benchmark::State& state) {
  const LS_layers8& layers = sceneLayers();
  const int nb = layers.size();
  const std::size_t n = layers[0].Pixels.size();
  int steps = 0, taken = 0;
  double sse = 0;
  std::size_t validPixels = 0;
  for (auto _ : state) {
    struct SplitMix64 {
      std::uint64_t s;
      std::uint64_t next() {
        std::uint64_t z = (s += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
      }
    } seeds{1};
    SplitMix64 rng{seeds.next()};
    std::vector<std::size_t> valid;
    for (std::size_t i = 0; i < n; ++i) {
      bool any = false;
      for (int j = 0; j < nb; ++j) any |= layers[j].Pixels[i] != 0;
      if (any) valid.push_back(i);
    }
    const auto at = [&](std::size_t p, int j) { return static_cast<double>(layers[j].Pixels[valid[p]]); };
    std::vector<double> centres, d2(valid.size(), 1.0);
    for (int c = 0; c < kClusters; ++c) {
      double total = 0;
      for (double d : d2) total += d;
      const double r = static_cast<double>(rng.next() >> 11) / 9007199254740992.0 * total;
      std::size_t pick = 0;
      for (double acc = 0; pick + 1 < valid.size() && (acc += d2[pick]) <= r;) ++pick;
      for (int j = 0; j < nb; ++j) centres.push_back(at(pick, j));
      for (std::size_t p = 0; p < valid.size(); ++p) {
        double d = 0;
        for (int j = 0; j < nb; ++j) d += (at(p, j) - centres[c * nb + j]) * (at(p, j) - centres[c * nb + j]);
        d2[p] = c == 0 ? d : std::min(d2[p], d);
      }
    }
    std::vector<int> label(valid.size(), -1);
    const int most = state.range(0) > 0 ? static_cast<int>(state.range(0)) : kMaxIterations;
    for (steps = 1; steps <= most; ++steps) {
      std::size_t changed = 0;
      std::vector<double> sums(static_cast<std::size_t>(kClusters) * nb, 0.0);
      std::vector<std::size_t> counts(kClusters, 0);
      sse = 0;
      for (std::size_t p = 0; p < valid.size(); ++p) {
        int best = 0;
        double bestD = 1e300;
        for (int c = 0; c < kClusters; ++c) {
          double d = 0;
          for (int j = 0; j < nb; ++j) d += (at(p, j) - centres[c * nb + j]) * (at(p, j) - centres[c * nb + j]);
          if (d < bestD) bestD = d, best = c;
        }
        changed += label[p] != best;
        label[p] = best;
        sse += bestD;
        ++counts[best];
        for (int j = 0; j < nb; ++j) sums[best * nb + j] += at(p, j);
      }
      for (int c = 0; c < kClusters; ++c)
        if (counts[c] > 0)
          for (int j = 0; j < nb; ++j) centres[c * nb + j] = sums[c * nb + j] / counts[c];
      taken = steps;
      if (steps > 1 && changed * kStopShare < valid.size()) break;
    }
    validPixels = valid.size();
    benchmark::DoNotOptimize(label.data());
  }
  state.counters["iterations"] = taken;
  state.counters["sse_per_pixel"] = sse / static_cast<double>(validPixels);
}
BENCHMARK(BM_PlainPixelKMeans)
    ->Arg(0)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Iterations(1);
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
