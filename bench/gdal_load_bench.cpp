// Loading speed of real-scene bands: the scene loader (reading through GDAL, fill, levels,
// histograms) against reading the same files with GDAL alone into fresh memory, and the two
// ways of having GDAL decode on every core.
//   VANDREL_SCENE_BANDS=a.TIF:b.TIF:... gdal_load_bench [benchmark flags]
// bench/landsat_scene.py makes a Landsat-8-size scene and runs this on it.
#include <benchmark/benchmark.h>
#include <cpl_conv.h>
#include <gdal_priv.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/memory.h"
#include "formats/gdal/gdal_bands.h"
#include "products/scene_load.h"

namespace {

std::vector<std::string> g_bands;

// One band read whole into a fresh huge-page buffer, as the loader keeps its samples; with
// `threads` GDAL decodes on that many threads (GDAL_NUM_THREADS when the file is opened).
bool readBand(const std::string& path, const char* threads) {
  if (threads) CPLSetThreadLocalConfigOption("GDAL_NUM_THREADS", threads);
  GDALDataset* dataset = GDALDataset::Open(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY);
  if (threads) CPLSetThreadLocalConfigOption("GDAL_NUM_THREADS", nullptr);
  if (!dataset) return false;
  const int w = dataset->GetRasterXSize(), h = dataset->GetRasterYSize();
  auto samples = vandrel::largeVector<std::uint16_t>(static_cast<std::size_t>(w) * h);
  const CPLErr result = dataset->GetRasterBand(1)->RasterIO(GF_Read, 0, 0, w, h, samples.data(), w,
                                                            h, GDT_UInt16, 0, 0, nullptr);
  GDALClose(dataset);
  benchmark::DoNotOptimize(samples.data());
  return result == CE_None;
}

// The yardstick: every band in turn, GDAL's defaults (one thread).
void BM_GdalAlone(benchmark::State& state) {
  GDALAllRegister();
  for (auto _ : state)
    for (const std::string& path : g_bands)
      if (!readBand(path, nullptr)) state.SkipWithError("cannot read a band");
}
BENCHMARK(BM_GdalAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

// The two ways of decoding on every core: GDAL's own threads for each band in turn (what the
// reader does), or the bands shared between two threads of ours, one file each at a time.
void BM_GdalThreads(benchmark::State& state) {
  GDALAllRegister();
  for (auto _ : state)
    for (const std::string& path : g_bands)
      if (!readBand(path, "ALL_CPUS")) state.SkipWithError("cannot read a band");
}
BENCHMARK(BM_GdalThreads)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GdalBandsOnTwoThreads(benchmark::State& state) {
  GDALAllRegister();
  for (auto _ : state) {
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    const auto work = [&] {
      for (std::size_t i; (i = next++) < g_bands.size();)
        if (!readBand(g_bands[i], nullptr)) failed = true;
    };
    std::thread other(work);
    work();
    other.join();
    if (failed) state.SkipWithError("cannot read a band");
  }
}
BENCHMARK(BM_GdalBandsOnTwoThreads)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadScene(benchmark::State& state) {
  for (auto _ : state) {
    const vandrel::SceneLoad scene =
        vandrel::loadScene(g_bands, {}, vandrel::gdal::openBandArgument);
    benchmark::DoNotOptimize(scene.layers[0].Pixels.data());
  }
}
BENCHMARK(BM_LoadScene)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  const char* env = std::getenv("VANDREL_SCENE_BANDS");
  if (!env || !*env) {
    std::fprintf(stderr, "gdal_load_bench: set VANDREL_SCENE_BANDS (see bench/landsat_scene.py)\n");
    return 2;
  }
  std::stringstream list(env);
  for (std::string path; std::getline(list, path, ':');) g_bands.push_back(path);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
