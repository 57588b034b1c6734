/*
 * Runs a scene's steps for a host: loading the bands, combining the composite, clustering or
 * classifying, and drawing the class images. Each step first asks a refusal function, and if it
 * refuses, the step logs that text and returns empty or false. A step logs its start and success
 * through debugview and reports progress through a StepProgress, which ends that progress however
 * the step is left. host.checkCancelled is called between stages and from every progress callback.
 * The free functions compute the names of the files a run writes, including histogram names made
 * safe and kept within kMaxResultNameBytes.
 */
#include "products/pipeline.h"

#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>

#include "core/band_source.h"
#include "core/errors.h"
#include "core/map_files.h"
#include "products/class_table.h"
#include "products/log_text.h"

namespace vandrel {
namespace {

// Ends a step's progress on every path out of it.
class StepProgress {
 public:
  StepProgress(PipelineHost& host, PipelineStep step) : m_host(host), m_step(step) {}
  // Reports 0 of 0 for the step when the object goes out of scope. This also happens when an
  // exception leaves the step.
  ~StepProgress() { m_host.progress(m_step, 0, 0); }
  // Copying is disabled because a copy would end the step's progress a second time.
  StepProgress(const StepProgress&) = delete;
  StepProgress& operator=(const StepProgress&) = delete;
  void report(std::int64_t done, std::int64_t total) { m_host.progress(m_step, done, total); }

 private:
  PipelineHost& m_host;
  PipelineStep m_step;
};

// The window is given this many rounds of event processing after the class map is drawn.
constexpr int kEventRounds = 11;

}  // namespace

const char* resultFileName(ClassImage image) {
  switch (image) {
    case ClassImage::ClassMap:
      return "ClassifiedRGB24.bmp";
    case ClassImage::OrOverlay:
      return "ClassifiedRGB24_OR_RGB.bmp";
    case ClassImage::AndOverlay:
      return "ClassifiedRGB24_AND_RGB.bmp";
  }
  // Reached only for a value outside the three enumerators.
  return "";
}

// Replaces each of the following with one underscore: a C0 control, DEL, a C1 control, a character
// in kRefused, or a dot directly after a dot already written. For example, "a..b" gives "a._b". A
// valid multi-byte sequence is copied whole, and a byte that starts no sequence is taken alone.
std::string safeNamePart(std::string_view name) {
  constexpr std::string_view kRefused = "/\\:*?\"<>|";
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size();) {
    const auto c = static_cast<unsigned char>(name[i]);
    const std::size_t n = c < 0x80 ? 1 : utf8SequenceLength(name.substr(i));
    // C1 controls: U+0080..U+009F in UTF-8, or such a byte outside any UTF-8 sequence.
    const bool c1 =
        n == 2 ? c == 0xC2 && static_cast<unsigned char>(name[i + 1]) <= 0x9F : n == 0 && c <= 0x9F;
    if (c < 0x20 || c == 0x7F || c1 || kRefused.find(static_cast<char>(c)) != kRefused.npos ||
        (c == '.' && !out.empty() && out.back() == '.'))
      out += '_';
    else
      out.append(name.substr(i, n == 0 ? 1 : n));
    i += n == 0 ? 1 : n;
  }
  return out;
}

// Adds ".bmp" unless the safe name already ends in it in any letter case. For example, "B4" gives
// "histogram_for_B4.bmp", while "b4.BMP" keeps its own ending.
std::string histogramFileName(const std::string& bandName) {
  static constexpr std::string_view kPrefix = "histogram_for_", kBmp = ".bmp";
  std::string part = safeNamePart(bandName);
  const auto endsInBmp = [](const std::string& text) {
    if (text.size() < kBmp.size()) return false;
    for (std::size_t k = 0; k < kBmp.size(); ++k)
      if (std::tolower(static_cast<unsigned char>(text[text.size() - kBmp.size() + k])) != kBmp[k])
        return false;
    return true;
  };
  if (!endsInBmp(part)) part += kBmp;
  if (kPrefix.size() + part.size() <= kMaxResultNameBytes) return std::string(kPrefix) + part;
  // FNV-1a of the name as given.
  std::uint32_t hash = 2166136261u;
  for (const char ch : bandName) hash = (hash ^ static_cast<unsigned char>(ch)) * 16777619u;
  char tail[16];
  std::snprintf(tail, sizeof tail, "~%08x", static_cast<unsigned>(hash));
  // `keep` leaves room for the prefix, the 9-byte "~xxxxxxxx" tail and ".bmp". The part's own
  // ending is cut off, and the result is at most kMaxResultNameBytes bytes.
  std::size_t keep = kMaxResultNameBytes - kPrefix.size() - std::strlen(tail) - kBmp.size();
  // Not inside a UTF-8 sequence: back up over continuation bytes.
  while (keep > 0 && (static_cast<unsigned char>(part[keep]) & 0xC0) == 0x80) --keep;
  return std::string(kPrefix) + part.substr(0, keep) + tail + std::string(kBmp);
}

// The composite and log are listed first. The class table and GeoTIFF class files are listed only
// alongside classes, and map files follow for each BMP image listed. When histograms are asked
// for, there is one histogram per layer.
std::vector<std::string> outputNames(const LS_layers8& layers, const ResultSet& results) {
  std::vector<std::string> names{kCompositeFileName, kLogFileName};
  if (results.enhanced) names.push_back(kEnhancedCompositeFileName);
  if (results.classes)
    for (ClassImage image : {ClassImage::ClassMap, ClassImage::OrOverlay, ClassImage::AndOverlay})
      names.push_back(resultFileName(image));
  if (results.classes && results.classTable) names.push_back(kClassTableFileName);
  if (results.geotiff) names.push_back(kCompositeGeoTiffName);
  if (results.geotiff && results.enhanced) names.push_back(kEnhancedCompositeGeoTiffName);
  if (results.geotiff && results.classes) {
    names.push_back(kClassesGeoTiffName);
    names.push_back(kClassesAttributeName);
  }
  if (results.mapFiles) {
    std::vector<std::string> images{kCompositeFileName};
    if (results.enhanced) images.push_back(kEnhancedCompositeFileName);
    if (results.classes)
      for (ClassImage image : {ClassImage::ClassMap, ClassImage::OrOverlay, ClassImage::AndOverlay})
        images.push_back(resultFileName(image));
    for (const std::string& image : images)
      for (std::string& name : mapFileNames(image)) names.push_back(std::move(name));
  }
  if (results.histograms)
    for (const TPrepBMP8& layer : layers) names.push_back(histogramFileName(layer.FileName));
  return names;
}

Pipeline::Pipeline(PipelineHost& host, BandLoader loader)
    : m_host(host), m_loader(loader ? std::move(loader) : BandLoader(LoadLayers)) {}

std::optional<LS_layers8> Pipeline::load(const std::vector<std::string>& paths) {
  m_host.debugview(
      "-> Load bitmaps. This may take a while due to several computations which will be "
      "applied.");
  LS_layers8 layers;
  try {
    // Because `progress` is declared inside the try, it ends the step's progress before the
    // handler logs.
    StepProgress progress(m_host, PipelineStep::Loading);
    // A false return from the loader gives nullopt, and nothing is logged.
    if (!m_loader(paths, layers)) return std::nullopt;
  } catch (const EBitmapError& e) {
    // The error goes on to the caller's error display with its own text; the log keeps the
    // band and the system's reason. A refusal with a caption is one of the loader's own,
    // shown in its message box and logged no more than a refusal of BMPs is.
    const auto* refusal = dynamic_cast<const ESceneError*>(&e);
    if (!refusal || refusal->caption().empty()) m_host.debugview("Error: " + e.detailed());
    // Rethrown unchanged, so the caller sees the original exception type.
    throw;
  }
  m_host.debugview("Success: Loaded the bitmaps (including pre-computations).");
  return layers;
}

bool Pipeline::composite(const LS_layers8& layers, const BandChoice& choice,
                         const CanvasFor& target) {
  if (auto why = compositeRefusal(layers, choice.red, choice.green, choice.blue)) {
    m_host.debugview("Error: " + *why);
    return false;
  }
  const TPrepBMP8& red = layers[choice.red];
  // The canvas takes the red band's size.
  Canvas canvas = target(red.Width, red.Height);
  m_host.debugview("-> Starting color combination.");
  CombineRgb(layers, choice.red, choice.green, choice.blue, canvas);
  // Cancel is looked for before success is logged.
  m_host.checkCancelled();
  m_host.debugview("Success: Color combination finished.");
  return true;
}

std::optional<Clustering> Pipeline::cluster(const LS_layers8& layers, const BandChoice& choice,
                                            const ClusterRequest& request) {
  // Clustering is refused for any reason classification would be, and then for reasons tied to k.
  // Only the first refusal is logged.
  auto why = classificationRefusal(layers, choice.red, choice.green, choice.blue);
  if (!why) why = clusterRefusal(layers, request.k);
  if (why) {
    m_host.debugview("Error: " + *why);
    return std::nullopt;
  }
  m_host.debugview("-> Starting k-means clustering (K = " + std::to_string(request.k) + ", seed " +
                   std::to_string(request.seed) + "). This may take a while.");
  StepProgress progress(m_host, PipelineStep::Classifying);
  // Each progress call checks for Cancel before reporting. `progress` outlives clusterLevels, so
  // the lambda's reference to it stays valid.
  return clusterLevels(layers, request, [this, &progress](std::int64_t done, std::int64_t total) {
    m_host.checkCancelled();
    progress.report(done, total);
  });
}

void Pipeline::clusteringFinished(const ClusterRequest& request, const Clustering& result) {
  char sum[64];
  // Formats sumOfSquares with one decimal, so 1234.56 becomes "1234.6". If to_chars fails, `end`
  // is replaced by `sum` and the text is empty.
  const auto [end, ec] =
      std::to_chars(sum, sum + sizeof sum, result.sumOfSquares, std::chars_format::fixed, 1);
  std::string steps = std::to_string(result.iterations) + " iterations";
  // The sample part of the text appears only when clustering first ran on a sample.
  if (result.samplePixels > 0)
    steps += " on the pixels after " + std::to_string(result.sampleIterations) +
             " on a sample of " + std::to_string(result.samplePixels) + " pixels";
  m_host.debugview("Success: Clustering finished. (K = " + std::to_string(request.k) + ": " +
                   std::to_string(result.classes.count) + " clusters, " + steps +
                   ", within-cluster sum of squares " + std::string(sum, ec == std::errc() ? end : sum) +
                   ")");
}

std::optional<Classification> Pipeline::classify(const LS_layers8& layers, const BandChoice& choice,
                                                 const std::optional<Binning>& binning) {
  if (auto why = classificationRefusal(layers, choice.red, choice.green, choice.blue)) {
    m_host.debugview("Error: " + *why);
    return std::nullopt;
  }
  m_host.debugview("-> Starting classification. This will take VERY long!");
  StepProgress progress(m_host, PipelineStep::Classifying);
  const ProgressFn report = [this, &progress](std::int64_t done, std::int64_t total) {
    m_host.checkCancelled();
    progress.report(done, total);
  };
  // Without binning, the levels are classified as they are. With binning, binnedLayers makes new
  // layers, and its log lines are written before classifying.
  if (!binning) return ClassifyPatterns(layers, report);
  const BinnedLayers binned = binnedLayers(layers, *binning);
  for (const std::string& line : binned.log) m_host.debugview(line);
  return ClassifyPatterns(binned.layers, report);
}

// `layers` is taken by value so it can be emptied here. A caller that moves its bands in gives up
// their memory before drawing.
void Pipeline::drawClassImages(const Classification& classes, LS_layers8 layers,
                               const BandChoice& choice, ClassImageWriter& writer) {
  constexpr std::int64_t kImages = 3;
  StepProgress progress(m_host, PipelineStep::Drawing);
  progress.report(0, kImages);
  m_host.checkCancelled();
  // Width and height are read from the first layer while the layers still exist.
  const int width = layers[0].Width, height = layers[0].Height;
  // The overlays' colours come from the bands, which are let go before any image is made:
  // on a full scene the bands are hundreds of megabytes.
  const BigVector<TColor> rgbMap = RgbMap(layers, choice.red, choice.green, choice.blue);
  layers = LS_layers8();

  // A Cancel is heard every few hundred rows of each image as well.
  const std::function<void()> check = [this] { m_host.checkCancelled(); };
  // Draws the class map into the writer's target and reports it written. It may run twice.
  const auto drawMap = [&] {
    drawClassMap(classes.ClassMap, writer.target(ClassImage::ClassMap, width, height), check);
    writer.written(ClassImage::ClassMap);
  };
  drawMap();
  progress.report(1, kImages);
  // The window gets these rounds of events after the first image.
  for (int round = 0; round < kEventRounds; ++round) m_host.processPendingEvents();
  // If those events replaced the class map's target, the class map is drawn again.
  if (writer.classMapReplaced()) drawMap();

  m_host.checkCancelled();
  drawOrOverlay(classes.ClassMap, rgbMap, writer.target(ClassImage::OrOverlay, width, height),
                check);
  writer.written(ClassImage::OrOverlay);
  progress.report(2, kImages);
  m_host.checkCancelled();
  drawAndOverlay(classes.ClassMap, rgbMap, writer.target(ClassImage::AndOverlay, width, height),
                 check);
  // No 3-of-3 report follows, because the StepProgress destructor ends the step.
  writer.written(ClassImage::AndOverlay);
}

void Pipeline::classificationFinished(const Classification& classes) {
  m_host.debugview("Success: Classification finished. (found " + std::to_string(classes.count) +
                   " distinct pattern)");
}

}  // namespace vandrel
