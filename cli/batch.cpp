#include "cli/batch.h"

#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "core/bmp.h"
#include "core/core_ui.h"
#include "core/errors.h"
#include "core/layers.h"
#include "histogram/chart.h"
#include "products/products.h"

namespace vandrel::cli {
namespace {

namespace fs = std::filesystem;

// Ends the run with the reason on standard error.
struct Failure {
  std::string reason;
};

// The activity log: "HH:MM:SS - message" lines, echoed to standard output as they are
// written, saved as CR LF lines.
class ActivityLog {
 public:
  explicit ActivityLog(bool quiet) : m_quiet(quiet) {}

  void debugview(const std::string& message) {
    const std::string line = timeOfDay() + " - " + message;
    m_lines.push_back(line);
    if (!m_quiet) {
      std::fputs(line.c_str(), stdout);
      std::fputc('\n', stdout);
      std::fflush(stdout);
    }
  }

  std::vector<std::uint8_t> fileBytes() const {
    std::vector<std::uint8_t> bytes;
    for (const std::string& line : m_lines) {
      bytes.insert(bytes.end(), line.begin(), line.end());
      bytes.push_back('\r');
      bytes.push_back('\n');
    }
    return bytes;
  }

 private:
  static std::string timeOfDay() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[16];
    std::strftime(text, sizeof text, "%H:%M:%S", &local);
    return text;
  }

  bool m_quiet;
  std::vector<std::string> m_lines;
};

// Progress on standard error, shown only on a terminal; each report replaces the line.
class Progress {
 public:
  Progress() : m_enabled(isatty(STDERR_FILENO) == 1) {}
  ~Progress() { clear(); }

  void show(const std::string& text) {
    if (!m_enabled) return;
    std::fprintf(stderr, "\r%s\x1b[K", text.c_str());
    std::fflush(stderr);
    m_shown = true;
  }
  void clear() {
    if (!m_shown) return;
    std::fputs("\r\x1b[K", stderr);
    std::fflush(stderr);
    m_shown = false;
  }

 private:
  bool m_enabled;
  bool m_shown = false;
};

// The loader's user interface: its message boxes become the run's failure reason.
class BatchUi final : public CoreUi {
 public:
  explicit BatchUi(Progress& progress) : m_progress(progress) {}
  void messageBox(const std::string& text, const std::string&) override { m_message = text; }
  void processPendingEvents() override {}
  void bandProgress(int index, int count, const std::string& path) override {
    m_progress.show("Loading band " + std::to_string(index + 1) + " of " + std::to_string(count) +
                    ": " + fileNameOf(path));
  }
  const std::string& message() const { return m_message; }

 private:
  Progress& m_progress;
  std::string m_message;
};

class InstalledUi {
 public:
  explicit InstalledUi(CoreUi& ui) : m_previous(setCoreUi(&ui)) {}
  ~InstalledUi() { setCoreUi(m_previous); }
  InstalledUi(const InstalledUi&) = delete;
  InstalledUi& operator=(const InstalledUi&) = delete;

 private:
  CoreUi* m_previous;
};

class Run {
 public:
  explicit Run(const Options& options) : m_options(options), m_log(options.quiet) {}

  void execute() {
    m_log.debugview(
        "-> Load bitmaps. This may take a while due to several computations which will be "
        "applied.");
    LS_layers8 layers = load();
    m_log.debugview("Success: Loaded the bitmaps (including pre-computations).");

    const auto [red, green, blue] = m_options.rgbFor(layers.size());
    const auto refusal = m_options.classify ? classificationRefusal(layers, red, green, blue)
                                            : compositeRefusal(layers, red, green, blue);
    if (refusal) throw Failure{*refusal};
    if (auto clash = outputClash(layers)) throw Failure{*clash};
    makeOutputFolder();

    if (m_options.histograms)
      for (const TPrepBMP8& layer : layers) saveHistogram(layer);

    m_log.debugview("-> Starting color combination.");
    {
      const Raster composite = combinedRgb(layers, red, green, blue);
      m_log.debugview("Success: Color combination finished.");
      save(composite, "CombinedRGB.bmp");
    }

    if (m_options.classify) classify(std::move(layers), red, green, blue);
  }

  // After a failure: keep the log of what was done, when there is a folder for it.
  void saveLogAfter(const std::string& reason) {
    if (!m_outputReady) return;
    m_log.debugview("Error: " + reason);
    try {
      saveLog();
    } catch (const EBitmapError&) {
      // The reason above is what the user needs; a log that cannot be written adds nothing.
    }
  }

  void clearProgress() { m_progress.clear(); }

  void saveLog() {
    writeFileAtomically((fs::path(m_options.outDir) / "Vandrel.log").string(), m_log.fileBytes());
  }

 private:
  LS_layers8 load() {
    BatchUi ui(m_progress);
    InstalledUi installed(ui);
    LS_layers8 layers;
    bool completed = false;
    try {
      completed = LoadLayers(m_options.bands, layers);
    } catch (const EBitmapError& e) {
      throw Failure{e.what()};
    }
    m_progress.clear();
    if (!completed) throw Failure{ui.message()};
    return layers;
  }

  // The names of the files this run writes into the output folder.
  std::vector<std::string> outputNames(const LS_layers8& layers) const {
    std::vector<std::string> names{"CombinedRGB.bmp", "Vandrel.log"};
    if (m_options.classify)
      names.insert(names.end(), {"ClassifiedRGB24.bmp", "ClassifiedRGB24_OR_RGB.bmp",
                                 "ClassifiedRGB24_AND_RGB.bmp"});
    if (m_options.histograms)
      for (const TPrepBMP8& layer : layers) names.push_back("histogram_for_" + layer.FileName);
    return names;
  }

  // Why the results cannot all be written without losing something: two different band
  // files of the same name would have their charts written to one file, or a result would
  // replace one of the bands. std::nullopt when nothing is in the way. The same file given
  // twice charts the same histogram twice and is no clash.
  std::optional<std::string> outputClash(const LS_layers8& layers) const {
    const auto sameFile = [](const std::string& a, const std::string& b) {
      std::error_code ec;
      return fs::equivalent(a, b, ec) && !ec;
    };
    const std::vector<std::string>& bands = m_options.bands;
    if (m_options.histograms)
      for (int i = 0; i < layers.size(); ++i)
        for (int j = i + 1; j < layers.size(); ++j)
          if (layers[i].FileName == layers[j].FileName && !sameFile(bands[i], bands[j]))
            return "The bands " + bands[i] + " and " + bands[j] + " would both be charted as " +
                   "histogram_for_" + layers[i].FileName + "; rename one or use --no-histograms.";
    for (const std::string& name : outputNames(layers)) {
      const std::string target = (fs::path(m_options.outDir) / name).string();
      for (const std::string& band : bands)
        if (sameFile(target, band))
          return "The result " + name + " would replace the band file " + band + ".";
    }
    return std::nullopt;
  }

  void makeOutputFolder() {
    std::error_code ec;
    fs::create_directories(m_options.outDir, ec);
    if (ec || !fs::is_directory(m_options.outDir))
      throw Failure{"Cannot create folder " + m_options.outDir};
    m_outputReady = true;
  }

  void saveHistogram(const TPrepBMP8& layer) {
    Raster chart(kChartWidth, kChartHeight, clWhite);
    drawHistogramChart(chart.canvas(), kChartHeight, layer.Histogram);
    Canvas canvas = chart.canvas();
    canvas.font().color = clBlack;
    canvas.brush().color = clWhite;
    chart.setMonochrome();
    const std::string name = "histogram_for_" + layer.FileName;
    writeBmp(chart, (fs::path(m_options.outDir) / name).string());
    m_log.debugview("Success: Histogram saved as \"" + name + "\"");
  }

  void save(const Raster& image, const std::string& name) {
    const fs::path path = fs::absolute(fs::path(m_options.outDir) / name).lexically_normal();
    writeBmp(image, path.string());
    m_log.debugview("Success: " + path.string() + " saved.");
  }

  // Memory is let go as soon as a step is done with it: on a full scene each step's buffers
  // are hundreds of megabytes, and a later step that reuses them is spared the cost of
  // fresh pages.
  void classify(LS_layers8 layers, int red, int green, int blue) {
    m_log.debugview("-> Starting classification. This will take VERY long!");
    const Classification result =
        ClassifyPatterns(layers, [this](std::int64_t done, std::int64_t total) {
          m_progress.show("Classifying: " + std::to_string(done * 100 / total) + "%");
        });
    m_progress.clear();
    m_log.debugview("Success: Classification finished. (found " + std::to_string(result.count) +
                    " distinct pattern)");

    const BigVector<TColor> rgbMap = RgbMap(layers, red, green, blue);
    const int width = layers[0].Width, height = layers[0].Height;
    // The bands are not needed any more; LoadedLayers shares them.
    layers = LS_layers8();
    LoadedLayers = LS_layers8();
    // One raster serves the three images in turn, each drawn over all of it.
    Raster image(width, height, clBlack);
    drawClassMap(result.ClassMap, image.canvas());
    save(image, "ClassifiedRGB24.bmp");
    drawOrOverlay(result.ClassMap, rgbMap, image.canvas());
    save(image, "ClassifiedRGB24_OR_RGB.bmp");
    drawAndOverlay(result.ClassMap, rgbMap, image.canvas());
    save(image, "ClassifiedRGB24_AND_RGB.bmp");
  }

  const Options& m_options;
  ActivityLog m_log;
  Progress m_progress;
  bool m_outputReady = false;
};

}  // namespace

int runBatch(const Options& options) {
  Run run(options);
  std::string reason;
  try {
    run.execute();
    run.saveLog();
    return kDone;
  } catch (const Failure& f) {
    reason = f.reason;
  } catch (const EBitmapError& e) {
    reason = e.what();
  } catch (const EProductRefused& e) {
    reason = e.what();
  } catch (const std::bad_alloc&) {
    reason = "Not enough memory for this scene.";
  } catch (const std::length_error&) {
    reason = "Not enough memory for this scene.";
  } catch (const std::exception& e) {
    // Anything else that stops the run, such as no font for the charts' labels: said like
    // the rest, never an abort.
    reason = e.what();
  }
  run.clearProgress();
  run.saveLogAfter(reason);
  std::fprintf(stderr, "%s\n", reason.c_str());
  return kFailed;
}

}  // namespace vandrel::cli
