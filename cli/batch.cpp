#include "cli/batch.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <future>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "core/bmp.h"
#include "core/core_ui.h"
#include "core/errors.h"
#include "core/file_io.h"
#include "core/layers.h"
#include "formats/gdal/class_attributes.h"
#include "formats/gdal/gdal_bands.h"
#include "formats/gdal/geotiff_writer.h"
#include "histogram/chart.h"
#include "products/class_colors.h"
#include "products/class_table.h"
#include "products/enhance.h"
#include "products/log_text.h"
#include "products/pipeline.h"
#include "products/products.h"
#include "products/scene_load.h"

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

  // Control characters of a file name are written out, so that a name cannot forge lines.
  void debugview(const std::string& message) {
    const std::string line = timeOfDay() + " - " + printableText(message);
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
    std::fprintf(stderr, "\r%s\x1b[K", printableText(text).c_str());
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

class Run final : public PipelineHost {
 public:
  explicit Run(const Options& options) : m_options(options), m_log(options.quiet) {}

  void execute() {
    refuseUnsavableBmps();
    LS_layers8 layers = load();
    const auto [red, green, blue] = m_options.rgbFor(layers.size());
    const BandChoice choice{red, green, blue};
    const auto refusal = m_options.classify ? classificationRefusal(layers, red, green, blue)
                                            : compositeRefusal(layers, red, green, blue);
    if (refusal) throw Failure{*refusal};
    m_geotiff = m_options.geotiff.value_or(gdal::georeferenced(m_grid));
    if (m_geotiff && !gdal::georeferenced(m_grid))
      throw Failure{
          "The bands have no coordinate system and geotransform, so no GeoTIFF can be "
          "written; leave out --geotiff."};
    if (auto clash = outputClash(layers)) throw Failure{*clash};
    makeOutputFolder();

    if (m_options.histograms)
      for (const TPrepBMP8& layer : layers) saveHistogram(layer);

    {
      Raster composite;
      m_pipeline.composite(layers, choice, [&composite](int width, int height) {
        composite = Raster(width, height, clBlack);
        return composite.canvas();
      });
      // The GeoTIFF is made while the BMP is saved, and saved after it.
      std::future<gdal::GeoTiff> tiff;
      if (m_geotiff)
        tiff = std::async(std::launch::async, [&] {
          return gdal::compositeGeoTiff(resultPath(kCompositeGeoTiffName), composite, m_grid);
        });
      save(composite, kCompositeFileName);
      if (m_geotiff) saveGeoTiff(tiff.get(), kCompositeGeoTiffName);
      if (m_options.enhance) {
        const auto lookup = [&](int band) {
          return enhancementLookup(levelCounts(layers[band].Pixels), *m_options.enhance);
        };
        applyLookups(composite, lookup(red), lookup(green), lookup(blue));
        save(composite, kEnhancedCompositeFileName);
        if (m_geotiff)
          saveGeoTiff(
              gdal::compositeGeoTiff(resultPath(kEnhancedCompositeGeoTiffName), composite, m_grid),
              kEnhancedCompositeGeoTiffName);
      }
    }

    if (m_options.classify) classify(std::move(layers), choice);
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
    m_folder->save(kLogFileName, m_log.fileBytes(),
                   (fs::path(m_options.outDir) / kLogFileName).string());
  }

  // PipelineHost.
  void debugview(const std::string& message) override { m_log.debugview(message); }
  void progress(PipelineStep step, std::int64_t done, std::int64_t total) override {
    if (total <= 0)
      m_progress.clear();
    else if (step == PipelineStep::Classifying)
      m_progress.show("Classifying: " + std::to_string(done * 100 / total) + "%");
  }

 private:
  // The class images share one raster, each drawn over all of it and saved at once.
  class ClassImageFiles final : public ClassImageWriter {
   public:
    explicit ClassImageFiles(Run& run) : m_run(run) {}
    Canvas target(ClassImage image, int width, int height) override {
      if (image == ClassImage::ClassMap || m_image.width() != width || m_image.height() != height)
        m_image = Raster(width, height, clBlack);
      return m_image.canvas();
    }
    void written(ClassImage image) override { m_run.save(m_image, resultFileName(image)); }

   private:
    Run& m_run;
    Raster m_image;
  };

  // Every result is a BMP of the bands' size, and a true-colour BMP stops short of 4 GiB: a
  // BMP band past that is refused from its headers, before any of its pixels are read (a
  // small RLE file may declare billions of them). A band whose headers cannot be read is
  // left to the load, which reports it in its turn.
  void refuseUnsavableBmps() const {
    for (const std::string& band : m_options.bands) {
      if (!isBmpArgument(band)) continue;
      std::pair<int, int> size;
      try {
        size = bmpDimensions(band);
      } catch (const std::exception&) {
        continue;
      }
      if (auto why = saveRefusal(size.first, size.second)) throw Failure{*why};
    }
  }

  LS_layers8 load() {
    BatchUi ui(m_progress);
    InstalledUi installed(ui);
    // The run holds the only reference to its bands, so that the classification can let
    // them go early.
    m_layerPaths = m_options.bands;
    const bool onlyBmps =
        std::all_of(m_options.bands.begin(), m_options.bands.end(), isBmpArgument);
    Pipeline pipeline(*this, [&](const std::vector<std::string>& paths, LS_layers8& layers) {
      if (!onlyBmps) return loadScene(paths, layers);
      const bool completed = LoadLayers(paths, layers);
      LoadedLayers = LS_layers8();
      return completed;
    });
    std::optional<LS_layers8> layers = pipeline.load(m_options.bands);
    if (!layers) throw Failure{ui.message()};
    return std::move(*layers);
  }

  // A list with other rasters than BMPs: read through GDAL, its lines logged; each layer's
  // file noted for the clash check. Its refusals are ESceneErrors, which end the run.
  bool loadScene(const std::vector<std::string>& paths, LS_layers8& layers) {
    SceneLoad scene =
        vandrel::loadScene(paths, m_options.levels, gdal::openBandArgument,
                           [this](int index, int count, const std::string& name, double) {
                             m_progress.show("Loading band " + std::to_string(index + 1) + " of " +
                                             std::to_string(count) + ": " + name);
                             return true;
                           });
    for (const std::string& line : scene.log) m_log.debugview(line);
    m_layerPaths.clear();
    for (const SceneLayer& detail : scene.details) m_layerPaths.push_back(detail.header.path);
    if (!scene.details.empty()) m_grid = scene.details[0].header.grid;
    // The class table's means need the raw samples where they are not the levels.
    if (m_options.classTable || m_options.geotiff.value_or(true))
      m_details = std::move(scene.details);
    layers = std::move(scene.layers);
    return true;
  }

  // Why the results cannot all be written without losing something: two different band
  // files whose names give one chart name would have their charts written to one file, a
  // result would replace one of the bands, or a result's place holds a folder or its name is
  // too long for the file system. std::nullopt when nothing is in the way. The same file given
  // twice charts the same histogram twice and is no clash.
  std::optional<std::string> outputClash(const LS_layers8& layers) const {
    const auto sameFile = [](const std::string& a, const std::string& b) {
      std::error_code ec;
      return fs::equivalent(a, b, ec) && !ec;
    };
    const std::vector<std::string>& bands = m_layerPaths;
    if (m_options.histograms)
      for (int i = 0; i < layers.size(); ++i)
        for (int j = i + 1; j < layers.size(); ++j)
          if (histogramFileName(layers[i].FileName) == histogramFileName(layers[j].FileName) &&
              !sameFile(bands[i], bands[j]))
            return "The bands " + bands[i] + " and " + bands[j] + " would both be charted as " +
                   histogramFileName(layers[i].FileName) + "; rename one or use --no-histograms.";
    for (const std::string& name : outputNames(layers, {.classes = m_options.classify,
                                                       .histograms = m_options.histograms,
                                                       .enhanced = m_options.enhance.has_value(),
                                                       .classTable = m_options.classTable,
                                                       .geotiff = m_geotiff})) {
      const std::string target = (fs::path(m_options.outDir) / name).string();
      for (const std::string& band : bands)
        if (sameFile(target, band))
          return "The result " + name + " would replace the band file " + band + ".";
      // Found now rather than after the charts and the log are written.
      if (auto obstacle = saveObstacle(m_options.outDir, name))
        return "The result " + name + " cannot be saved: " + *obstacle + ".";
    }
    return std::nullopt;
  }

  // Makes the output folder and opens it once: every result is made in that folder itself.
  void makeOutputFolder() {
    std::error_code ec;
    fs::create_directories(m_options.outDir, ec);
    if (ec || !fs::is_directory(m_options.outDir))
      throw Failure{"Cannot create folder " + m_options.outDir};
    try {
      // Named as resultPath() names the results.
      m_folder.emplace(fs::absolute(fs::path(m_options.outDir)).lexically_normal().string());
    } catch (const EFCreateError&) {
      throw Failure{"Cannot create folder " + m_options.outDir};
    }
    // The previous run's log goes now: it describes results this run replaces, and must not
    // stay in place as this run's when this run's cannot be written (a full disk, a kill).
    // Its room on the disk is then this run's log's.
    m_folder->remove(kLogFileName);
    m_outputReady = true;
  }

  void saveHistogram(const TPrepBMP8& layer) {
    Raster chart(kChartWidth, kChartHeight, clWhite);
    drawHistogramChart(chart.canvas(), kChartHeight, layer.Histogram);
    Canvas canvas = chart.canvas();
    canvas.font().color = clBlack;
    canvas.brush().color = clWhite;
    chart.setMonochrome();
    const std::string name = histogramFileName(layer.FileName);
    m_folder->save(name, encodeBmp(chart), (fs::path(m_options.outDir) / name).string());
    m_log.debugview("Success: Histogram saved as \"" + name + "\"");
  }

  std::string resultPath(const std::string& name) const {
    return fs::absolute(fs::path(m_options.outDir) / name).lexically_normal().string();
  }
  void logSaved(const std::string& name) {
    m_log.debugview("Success: " + resultPath(name) + " saved.");
  }

  void save(const Raster& image, const std::string& name) {
    m_folder->save(name, encodeBmp(image), resultPath(name));
    logSaved(name);
  }

  void saveGeoTiff(const gdal::GeoTiff& tiff, const std::string& name) {
    m_folder->saveTogether(tiff.files(name));
    logSaved(name);
  }

  // The table of the classes over the unbinned levels, with the raw samples and the
  // reflectance scale of each band where the scene has them.
  ClassTable classTable(const Classification& classes, const LS_layers8& layers) const {
    return ClassTable(classes, layers, m_options.bins.has_value(),
                      tableBands(m_details, layers.size()), pixelArea(m_grid));
  }

  // The bands go into the drawing of the class images, which lets them go as soon as it is
  // done with them: on a full scene each step's buffers are hundreds of megabytes.
  void classify(LS_layers8 layers, const BandChoice& choice) {
    const std::optional<Classification> classes =
        m_pipeline.classify(layers, choice, m_options.bins);
    if (!classes) return;  // execute() has refused such bands before writing anything
    m_pipeline.classificationFinished(*classes);
    // The GeoTIFF takes the table (for its colours and attribute table) only for a count of
    // classes it can show; a full scene's tens of millions of patterns would cost a table
    // of hundreds of megabytes for nothing.
    const bool tableForTiff =
        m_geotiff && classes->count <= std::max(gdal::kMaxPaletteClasses, gdal::kMaxAttributeRows);
    std::optional<ClassTable> table;
    if (m_options.classTable || tableForTiff) table.emplace(classTable(*classes, layers));
    m_details.clear();
    // The class map's GeoTIFF is made while the class images are drawn and saved, and saved
    // after them and the table.
    gdal::ClassRaster raster;
    std::vector<TColor> palette;
    std::future<gdal::GeoTiff> tiff;
    if (m_geotiff) {
      if (table && tableForTiff) {
        palette = distinctPalette(*table);
        raster = gdal::classRaster(classes->ClassMap, classes->count, *table, palette);
      } else {
        raster.classes = classes->ClassMap;
        raster.count = classes->count;
      }
      tiff = std::async(std::launch::async, [&] {
        return gdal::classesGeoTiff(resultPath(kClassesGeoTiffName), raster, m_grid);
      });
    }
    ClassImageFiles files(*this);
    m_pipeline.drawClassImages(*classes, std::move(layers), choice, files);
    // The table, the class map and the map's attribute table replace the previous ones as
    // one set: a reader never finds a new map beside an old table.
    std::vector<FileReplacement> set;
    std::string csv;
    if (m_options.classTable) {
      csv = classesCsv(*table);
      set.push_back({kClassTableFileName,
                     std::span(reinterpret_cast<const std::uint8_t*>(csv.data()), csv.size())});
    }
    std::optional<gdal::GeoTiff> classesTiff;
    if (m_geotiff) {
      classesTiff.emplace(tiff.get());
      for (FileReplacement& file : classesTiff->files(kClassesGeoTiffName))
        set.push_back(std::move(file));
    }
    m_folder->saveTogether(set);
    for (const FileReplacement& file : set)
      if (!file.remove) logSaved(file.name);
  }

  const Options& m_options;
  ActivityLog m_log;
  Progress m_progress;
  Pipeline m_pipeline{*this};
  bool m_outputReady = false;
  std::optional<OutputFolder> m_folder;  // the output folder, once it is made
  bool m_geotiff = false;
  std::vector<std::string> m_layerPaths;  // the file of each layer, in layer order
  BandGrid m_grid;                        // the bands' grid; no georeferencing for BMPs
  std::vector<SceneLayer> m_details;      // raw samples, kept for the class table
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
    reason = e.detailed();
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
  std::fprintf(stderr, "%s\n", printableText(reason).c_str());
  return kFailed;
}

}  // namespace vandrel::cli
