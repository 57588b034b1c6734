// Loading speed: LoadLayers on seven 8-bit bands of 6000 x 6000 pixels against a plain read
// loop over the same files. The bands are made once, in a temporary folder, by mirror-tiling
// the sample scene's bands; the ratios of the times are printed at the end.
//   load_bench [benchmark flags]       VANDREL_SAMPLES=DIR overrides the sample folder
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/bmp.h"
#include "core/core_ui.h"
#include "core/file_io.h"
#include "core/layers.h"

namespace {

namespace fs = std::filesystem;
constexpr int kSide = 6000;
constexpr int kBands = 7;

class QuietUi final : public vandrel::CoreUi {
 public:
  void messageBox(const std::string& text, const std::string&) override {
    std::fprintf(stderr, "load_bench: %s\n", text.c_str());
  }
  void processPendingEvents() override {}
};

void putU32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// An 8-bit grey BMP (bottom-up, 256-entry grey table) of `side` x `side` pixels whose
// pixel (x, y) is the band's pixel at the mirrored position, so the tiles join seamlessly.
std::vector<std::uint8_t> tiledBand(const vandrel::BandBytes& band, int side) {
  const auto mirror = [](int i, int n) {
    const int p = i % (2 * n);
    return p < n ? p : 2 * n - 1 - p;
  };
  const std::size_t stride = (static_cast<std::size_t>(side) + 3) / 4 * 4;
  const std::size_t offset = 14 + 40 + 1024;
  std::vector<std::uint8_t> file(offset + stride * static_cast<std::size_t>(side), 0);
  file[0] = 'B';
  file[1] = 'M';
  putU32(file, 2, static_cast<std::uint32_t>(file.size()));
  putU32(file, 10, static_cast<std::uint32_t>(offset));
  putU32(file, 14, 40);
  putU32(file, 18, static_cast<std::uint32_t>(side));
  putU32(file, 22, static_cast<std::uint32_t>(side));
  file[26] = 1;
  file[28] = 8;
  putU32(file, 46, 256);
  for (int i = 0; i < 256; ++i)
    for (int c = 0; c < 3; ++c)
      file[54 + 4 * static_cast<std::size_t>(i) + c] = static_cast<std::uint8_t>(i);
  std::vector<int> columns(static_cast<std::size_t>(side));
  for (int x = 0; x < side; ++x) columns[static_cast<std::size_t>(x)] = mirror(x, band.width);
  for (int y = 0; y < side; ++y) {
    const std::uint8_t* src =
        band.pixels.data() + static_cast<std::size_t>(mirror(y, band.height)) * band.width;
    std::uint8_t* dst = file.data() + offset + static_cast<std::size_t>(side - 1 - y) * stride;
    for (int x = 0; x < side; ++x) dst[x] = src[columns[static_cast<std::size_t>(x)]];
  }
  return file;
}

struct Scene {
  fs::path folder;
  std::vector<std::string> paths;

  Scene() {
    const char* env = std::getenv("VANDREL_SAMPLES");
    const std::string samples = env ? env : VANDREL_SAMPLES;
    folder = fs::temp_directory_path() / ("vandrel_load_bench_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const char* names[] = {"b1", "b2", "b3", "b4", "b5", "b7"};
    for (int i = 0; i < kBands; ++i) {
      const std::string name = names[i % 6];
      const vandrel::BandBytes band = vandrel::readBmpBand(samples + "/" + name + ".bmp");
      const std::vector<std::uint8_t> file = tiledBand(band, kSide);
      const std::string path =
          (folder / ("big" + std::to_string(i) + "_" + name + ".bmp")).string();
      std::ofstream(path, std::ios::binary)
          .write(reinterpret_cast<const char*>(file.data()),
                 static_cast<std::streamsize>(file.size()));
      paths.push_back(path);
    }
  }
  ~Scene() { fs::remove_all(folder); }
};

Scene* g_scene = nullptr;

// Plain read loops over the seven files. Streaming: read() into one reused 1 MiB buffer, the
// floor of reading at all. Whole: each file read into a fresh buffer of its size, which is
// what reading the files into memory costs; once with a plain vector, once with the
// huge-page buffer the loader itself uses for band pixels.
enum class ReadInto { ReusedBuffer, FreshVector, FreshLargeBuffer };

void readFiles(benchmark::State& state, ReadInto into) {
  std::vector<std::uint8_t> reused(std::size_t{1} << 20);
  std::int64_t bytes = 0;
  for (auto _ : state) {
    for (const std::string& path : g_scene->paths) {
      const int fd = ::open(path.c_str(), O_RDONLY);
      if (fd < 0) {
        state.SkipWithError("cannot open a band");
        break;
      }
      std::vector<std::uint8_t> whole;
      if (into != ReadInto::ReusedBuffer) {
        const auto size = static_cast<std::size_t>(fs::file_size(path));
        whole = into == ReadInto::FreshVector ? std::vector<std::uint8_t>(size)
                                              : vandrel::largeByteBuffer(size);
      }
      std::uint8_t* dst = whole.empty() ? reused.data() : whole.data();
      const std::size_t capacity = whole.empty() ? reused.size() : whole.size();
      std::size_t at = 0;
      ssize_t got;
      while ((got = ::read(fd, dst + at, capacity - at)) > 0) {
        bytes += got;
        if (!whole.empty()) at += static_cast<std::size_t>(got);
      }
      ::close(fd);
      benchmark::DoNotOptimize(dst);
    }
  }
  state.SetBytesProcessed(bytes);
}

void BM_ReadStreaming(benchmark::State& state) { readFiles(state, ReadInto::ReusedBuffer); }
void BM_ReadWhole(benchmark::State& state) { readFiles(state, ReadInto::FreshVector); }
void BM_ReadWholeHugePages(benchmark::State& state) {
  readFiles(state, ReadInto::FreshLargeBuffer);
}
BENCHMARK(BM_ReadStreaming)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadWhole)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadWholeHugePages)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadLayers(benchmark::State& state) {
  QuietUi ui;
  vandrel::CoreUi* previous = vandrel::setCoreUi(&ui);
  for (auto _ : state) {
    vandrel::LS_layers8 layers;
    if (!vandrel::LoadLayers(g_scene->paths, layers)) state.SkipWithError("load refused");
    benchmark::DoNotOptimize(layers[0].Pixels.data());
  }
  vandrel::setCoreUi(previous);
  vandrel::LoadedLayers = vandrel::LS_layers8();
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kBands * kSide * kSide);
}
BENCHMARK(BM_LoadLayers)->Unit(benchmark::kMillisecond)->UseRealTime();

// Keeps the time per iteration of every run of each benchmark for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const std::string& name = run.run_name.function_name;
      if (run.run_type == Run::RT_Iteration)
        times[name].push_back(run.GetAdjustedRealTime());
      else if (run.aggregate_name == "median")
        medians[name] = run.GetAdjustedRealTime();
    }
  }
  // The median of a benchmark's runs, or the one reported when only aggregates are shown.
  double median(const std::string& name) const {
    if (const auto m = medians.find(name); m != medians.end()) return m->second;
    const auto t = times.find(name);
    if (t == times.end() || t->second.empty()) return 0;
    std::vector<double> v = t->second;
    std::sort(v.begin(), v.end());
    const std::size_t mid = v.size() / 2;
    return v.size() % 2 ? v[mid] : (v[mid - 1] + v[mid]) / 2;
  }
  std::map<std::string, double> medians;
  std::map<std::string, std::vector<double>> times;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Scene scene;
  g_scene = &scene;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double load = reporter.median("BM_LoadLayers");
  for (const char* baseline : {"BM_ReadWhole", "BM_ReadWholeHugePages", "BM_ReadStreaming"}) {
    const double read = reporter.median(baseline);
    if (read > 0 && load > 0) std::printf("LoadLayers / %s: %.2f\n", baseline, load / read);
  }
  benchmark::Shutdown();
  return 0;
}
