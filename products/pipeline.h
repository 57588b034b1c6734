#pragma once
// The analysis steps both programs run: loading the bands, the composite, the classification
// and its three class images, each with its log lines. The desktop program's commands and the
// batch tool call the same steps and differ only in where lines, progress and images go.
//
// Nothing here reads the program's state (LoadedLayers, BandFiles, RedBand, ...): every step
// takes its inputs as arguments and reports through the PipelineHost it was made with. All
// calls to the host, the loader, canvas providers and the ClassImageWriter are made on the
// thread that called the step, before the step returns. (The classification may use a helper
// thread of its own; its progress still reaches the host on the calling thread.)
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/layers.h"
#include "core/raster.h"
#include "products/bins.h"
#include "products/products.h"

namespace vandrel {

// Positions in a layer set of the bands for red, green and blue; -1 for no choice.
struct BandChoice {
  int red = -1, green = -1, blue = -1;
};

enum class PipelineStep { Loading, Classifying, Drawing };

class PipelineHost {
 public:
  virtual ~PipelineHost() = default;
  // One log line, without its time stamp.
  virtual void debugview(const std::string& message) = 0;
  // `done` of `total` units of `step`, never decreasing within a step. Every step the
  // pipeline reports on ends with one report of total 0, on every path out of the step (an
  // exception included). Loading reports only that end: its bands are reported by the loader.
  virtual void progress(PipelineStep step, std::int64_t done, std::int64_t total) {
    (void)step, (void)done, (void)total;
  }
  // Lets the program handle its pending input; commands started there run nested inside
  // the running step.
  virtual void processPendingEvents() {}
  // Asked in the long loops of a step (with each classification progress report, before and
  // between the class images, after the composite is drawn); a host that runs steps on a worker
  // thread throws here to end the step once the user has cancelled it. The step then ends as on any
  // exception.
  virtual void checkCancelled() {}
};

// Reads the bands of `paths` into `layers`; false after a refusal it has reported itself
// (too many bands, a black band); throws when a band cannot be read.
using BandLoader = std::function<bool(const std::vector<std::string>& paths, LS_layers8& layers)>;

// Gives the canvas a product is drawn into, of width x height pixels. The canvas must stay
// valid until the step that asked for it returns.
using CanvasFor = std::function<Canvas(int width, int height)>;

enum class ClassImage { ClassMap, OrOverlay, AndOverlay };

// Where the class images go, one after another.
class ClassImageWriter {
 public:
  virtual ~ClassImageWriter() = default;
  // The canvas for `image`, width x height pixels: all black for the class map; each overlay
  // is drawn over every pixel. Valid until written(image).
  virtual Canvas target(ClassImage image, int width, int height) = 0;
  // `image` is drawn.
  virtual void written(ClassImage image) = 0;
  // Asked once after the pending events between the class map and the overlays: true when a
  // command run meanwhile has put another class map in this one's place, which is then drawn
  // again so that the three images belong together.
  virtual bool classMapReplaced() { return false; }
};

// The file names of the results.
inline constexpr char kCompositeFileName[] = "CombinedRGB.bmp";
// The composite with its contrast enhanced, beside the plain one.
inline constexpr char kEnhancedCompositeFileName[] = "CombinedRGB_enhanced.bmp";
inline constexpr char kLogFileName[] = "Vandrel.log";
// The composite (plain and enhanced) and the class numbers as GeoTIFF, and the file beside
// the latter that holds its attribute table.
inline constexpr char kCompositeGeoTiffName[] = "CombinedRGB.tif";
inline constexpr char kEnhancedCompositeGeoTiffName[] = "CombinedRGB_enhanced.tif";
inline constexpr char kClassesGeoTiffName[] = "Classes.tif";
inline constexpr char kClassesAttributeName[] = "Classes.tif.aux.xml";
const char* resultFileName(ClassImage image);
// A band's name (which comes from a file name or a scene's metadata) made fit to be part of
// a result's file name: the path separators '/' and '\\', the characters file systems and
// shares refuse in names (':', '*', '?', '"', '<', '>', '|') and the control characters (C0,
// DEL and C1, as UTF-8 or as single bytes) each become '_', and so does a dot that follows a
// dot, so that the part never holds "..". Other bytes stay as they are.
std::string safeNamePart(std::string_view name);
// The chart's file name of the band named `bandName`: "histogram_for_" and safeNamePart() of
// the name, with ".bmp" added when the name does not end in it (in any case), so that a BMP
// band's chart keeps the band's own name. At most kMaxResultNameBytes bytes: a longer name is
// cut and ends in '~', eight hex digits of a hash of the whole name, and ".bmp", so that
// long names that differ late keep different charts.
std::string histogramFileName(const std::string& bandName);
// The longest file name the usual file systems take.
inline constexpr std::size_t kMaxResultNameBytes = 255;

// Which results a run writes besides the composite and the log.
struct ResultSet {
  bool classes = true;      // the class map and its two overlays
  bool histograms = true;   // one chart per layer
  bool enhanced = false;    // the enhanced composite
  bool classTable = false;  // classes.csv
  bool geotiff = false;     // the composite and, with the classes, the class numbers as GeoTIFF
};
// The names of every file a run of `layers` writes into its output folder: the composite,
// the log, then the enhanced composite, the class images, the class table, the GeoTIFFs and the
// charts as `results` asks.
std::vector<std::string> outputNames(const LS_layers8& layers, const ResultSet& results);

class Pipeline {
 public:
  // `host` (not owned) must outlive the pipeline; without a loader, LoadLayers reads BMPs.
  explicit Pipeline(PipelineHost& host, BandLoader loader = {});

  // Logs the announcement, loads `paths` and, when the loader completes, logs the success
  // line and returns the new layer set; std::nullopt after the loader's refusal. A band that
  // cannot be read is logged as "Error: " and the error's detailed() text, and its error
  // thrown on.
  std::optional<LS_layers8> load(const std::vector<std::string>& paths);

  // Draws the composite of `choice` into target(width, height) of the red band, between its
  // two log lines. When compositeRefusal() refuses, logs "Error: " and the reason, asks for
  // no canvas and returns false.
  bool composite(const LS_layers8& layers, const BandChoice& choice, const CanvasFor& target);

  // Announces and runs the classification, reporting progress as Classifying. When
  // classificationRefusal() refuses `layers` and `choice`, logs "Error: " and the reason
  // instead and returns std::nullopt. With `binning`, logs each band's bins after the
  // announcement and classifies the binned bands (`layers` stay as they are).
  std::optional<Classification> classify(const LS_layers8& layers, const BandChoice& choice,
                                         const std::optional<Binning>& binning = std::nullopt);

  // Computes the overlays' colours from `choice` and lets `layers` go (a caller that moves
  // its last reference in frees the bands before any image is made), then draws the class
  // map, lets pending events through 11 times, and draws the OR and the AND overlay.
  // Progress is reported as Drawing, 0, 1 and 2 of 3.
  void drawClassImages(const Classification& classes, LS_layers8 layers, const BandChoice& choice,
                       ClassImageWriter& writer);

  // Logs the classification's success line with its pattern count.
  void classificationFinished(const Classification& classes);

 private:
  PipelineHost& m_host;
  BandLoader m_loader;
};

}  // namespace vandrel
