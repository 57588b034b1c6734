/*
 * Loads a scene into an 8-bit layer set in two passes. Arguments ending in .bmp are read as they
 * are; the opener turns each other one into bands and perhaps a QA band, whose headers are checked
 * for one grid and for the memory needed before any pixel is read. While those bands are read, a
 * helper thread allocates their level buffers; sceneLevels then turns the raw samples, masked by
 * the QA bands when asked, into levels and histograms, and the fill count is logged. A scene of
 * BMPs only returns right after reading.
 */
#include "products/scene_load.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

#include "core/bmp.h"
#include "core/memory.h"

namespace vandrel {
namespace {

ESceneError tooManyLayers() {
  return ESceneError("Sorry, the number of pictures exceeds 7. Correct it and try again.", "Error");
}

std::string sizeText(std::int32_t width, std::int32_t height) {
  return std::to_string(width) + " x " + std::to_string(height);
}

// One layer to be: a BMP path, or a band opened from another file.
struct Entry {
  std::string bmpPath;
  std::unique_ptr<BandSource> source;
};

struct QaBand {
  std::unique_ptr<BandSource> source;
  OpenedArgument::QaKind kind;
};

// Width and height only, e.g. "B is 200 x 100 pixels, A is 100 x 100: all bands must have the same
// size".
void requireSameSize(const BandGrid& grid, const std::string& name, const BandGrid& first,
                     const std::string& firstName) {
  if (grid.width != first.width || grid.height != first.height)
    throw ESceneError(name + " is " + sizeText(grid.width, grid.height) + " pixels, " + firstName +
                      " is " + sizeText(first.width, first.height) +
                      ": all bands must have the same size");
}

// Size goes first, so a size difference gets the message naming both sizes.
void requireSameGrid(const BandHeader& header, const BandHeader& first) {
  requireSameSize(header.grid, header.name, first.grid, first.name);
  if (!sameGrid(header.grid, first.grid))
    throw ESceneError(header.name + " does not lie on the grid of " + first.name +
                      ": all bands must share one grid");
}

}  // namespace

// Example: samples {1, 2, 0} (an 8-bit band, a 16-bit band, a BMP) with qaBytes 2 give 1 + 4 + 2 +
// (1+1) + (2+1) + (0+1) = 13 bytes per pixel.
std::uint64_t sceneMemoryBytes(std::uint64_t pixels, const std::vector<int>& sampleBytes,
                               int qaBytes) {
  // Levels, fill mask and the composite's 4-byte colours come on top of the raw samples.
  constexpr std::uint64_t kFill = 1, kComposite = 4;
  std::uint64_t perPixel = kFill + kComposite + static_cast<std::uint64_t>(qaBytes);
  for (const int bytes : sampleBytes) perPixel += static_cast<std::uint64_t>(bytes) + 1;
  return pixels * perPixel;
}

void requireMemoryFor(std::uint64_t bytes) {
  const std::optional<std::uint64_t> available = availableMemoryBytes();
  if (available && bytes > *available) throw ESceneError(kNotEnoughMemory);
}

// Case-insensitive: "x.BMP" matches, and a name under four characters never does.
bool isBmpArgument(const std::string& argument) {
  if (argument.size() < 4) return false;
  std::string tail = argument.substr(argument.size() - 4);
  std::transform(tail.begin(), tail.end(), tail.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return tail == ".bmp";
}

SceneLoad loadScene(const std::vector<std::string>& arguments, const LevelOptions& options,
                    const ArgumentOpener& opener, const LoadReport& report, const LoadLog& log) {
  // Checked before anything is opened, and again after the opener has expanded the arguments into
  // bands.
  if (arguments.size() > static_cast<std::size_t>(kMaxBands)) throw tooManyLayers();

  // Headers first: every entry is expanded and every grid checked before a pixel is read.
  SceneLoad scene;
  // Lines go out at once through log when it is given; otherwise they are kept in scene.log in
  // order.
  const auto logLine = [&](std::string line) {
    if (log)
      log(line);
    else
      scene.log.push_back(std::move(line));
  };
  std::vector<Entry> entries;
  std::vector<QaBand> qaBands;
  for (const std::string& argument : arguments) {
    if (isBmpArgument(argument)) {
      entries.push_back({argument, nullptr});
      continue;
    }
    OpenedArgument opened = opener(argument);
    for (auto& band : opened.bands) entries.push_back({{}, std::move(band)});
    // A missing QA band is an error only when masking is asked for and the argument has a QA kind.
    if (opened.qa)
      qaBands.push_back({std::move(opened.qa), opened.qaKind});
    else if (options.qaMask && opened.qaKind != OpenedArgument::QaKind::None)
      throw ESceneError(opened.qaMissing);
    for (std::string& line : opened.log) logLine(std::move(line));
  }
  if (entries.size() > static_cast<std::size_t>(kMaxBands)) throw tooManyLayers();
  // The first opened band's header is the reference; BMPs have no header yet and are compared by
  // size once read.
  const BandHeader* first = nullptr;
  for (const Entry& entry : entries) {
    if (!entry.source) continue;
    if (!first)
      first = &entry.source->header();
    else
      requireSameGrid(entry.source->header(), *first);
  }
  if (options.qaMask)
    for (const QaBand& qa : qaBands) requireSameGrid(qa.source->header(), *first);
  const bool onlyBmps = first == nullptr;
  // A scene that cannot fit is refused from its headers, before gigabytes are read in vain.
  if (!onlyBmps) {
    // UInt8 counts 1 byte, any other type 2, and a BMP 0; the QA bytes are the widest QA band's,
    // counted only when masking.
    const auto bytesOf = [](SampleType type) { return type == SampleType::UInt8 ? 1 : 2; };
    std::vector<int> sampleBytes;
    for (const Entry& entry : entries)
      sampleBytes.push_back(entry.source ? bytesOf(entry.source->header().type) : 0);
    int qaBytes = 0;
    if (options.qaMask)
      for (const QaBand& qa : qaBands)
        qaBytes = std::max(qaBytes, bytesOf(qa.source->header().type));
    requireMemoryFor(sceneMemoryBytes(static_cast<std::uint64_t>(first->grid.width) *
                                          static_cast<std::uint64_t>(first->grid.height),
                                      sampleBytes, qaBytes));
  }

  const int n = static_cast<int>(entries.size());
  scene.layers.setLength(n);
  scene.details.resize(entries.size());
  // The levels' memory is made ready (the system zeroes every fresh page: about as long as
  // decoding a band, on a busy machine) on a thread of its own while the bands are read.
  // Without that thread, or when it ran out of memory, the levels are allocated as made; a
  // load that ends early stops it after the band it is at.
  std::jthread levelsMemory;
  // Pointers into scene.layers stay valid because setLength ran first, and the reading loop never
  // touches these Pixels. A bad_alloc leaves the remaining buffers as they were. If the thread
  // cannot start, the loop goes on without it. On an early exit the jthread's destructor requests
  // stop and joins.
  if (!onlyBmps) {
    const std::size_t pixels =
        static_cast<std::size_t>(first->grid.width) * static_cast<std::size_t>(first->grid.height);
    std::vector<std::vector<std::uint8_t>*> targets;
    for (int i = 0; i < n; ++i)
      if (entries[i].source) targets.push_back(&scene.layers[i].Pixels);
    try {
      levelsMemory = std::jthread([targets, pixels](const std::stop_token& stop) {
        try {
          for (std::vector<std::uint8_t>* target : targets)
            if (!stop.stop_requested()) *target = largeVector<std::uint8_t>(pixels);
        } catch (const std::bad_alloc&) {
        }
      });
    } catch (const std::system_error&) {
    }
  }
  for (int i = 0; i < n; ++i) {
    Entry& entry = entries[i];
    TPrepBMP8& layer = scene.layers[i];
    SceneLayer& detail = scene.details[i];
    layer.FileName = entry.source ? entry.source->header().name : fileNameOf(entry.bmpPath);
    // Each band is announced at share 0 before reading, and a false answer cancels the load; the
    // read reports its own share through the same callback.
    if (report && !report(i, n, layer.FileName, 0)) throw ELoadCancelled();
    if (entry.source) {
      detail.header = entry.source->header();
      detail.raw = entry.source->read(
          [&](double share) { return !report || report(i, n, layer.FileName, share); });
      layer.Width = detail.header.grid.width;
      layer.Height = detail.header.grid.height;
      continue;
    }
    BandBytes band = readBmpBand(entry.bmpPath);
    layer.Width = band.width;
    layer.Height = band.height;
    layer.Pixels = std::move(band.pixels);
    detail.header.path = entry.bmpPath;
    detail.header.name = layer.FileName;
    detail.header.grid.width = layer.Width;
    detail.header.grid.height = layer.Height;
    detail.levels.keepsValues = true;
    // Only an all-BMP scene checks for black here; in a mixed one the histogram comes from the
    // level pass below.
    if (onlyBmps && !computeHistogram(layer))
      throw ESceneError("The picture (" + layer.FileName + ") seems to be black!",
                        "Operation aborted");
    if (!onlyBmps) requireSameSize(detail.header.grid, layer.FileName, first->grid, first->name);
  }
  if (onlyBmps) return scene;

  // The buffers must be ready before the level pass uses the layers' Pixels.
  if (levelsMemory.joinable()) levelsMemory.join();
  // From here on every band is read: asked whether to go on, the report stays at the end of
  // the last layer.
  const KeepGoing keepGoing = [&] {
    return !report || report(n - 1, n, scene.layers[n - 1].FileName, 1.0);
  };
  // Fill, levels and histograms of every layer together; the QA bands only when they mask.
  std::vector<BandRaw> qaSamples;
  std::vector<QaLayer> qaLayers;
  if (options.qaMask) {
    for (const QaBand& qa : qaBands)
      qaSamples.push_back(qa.source->read([&](double) { return keepGoing(); }));
    for (std::size_t q = 0; q < qaBands.size(); ++q)
      qaLayers.push_back({&qaSamples[q], qaBands[q].kind});
  }
  std::vector<LevelLayer> levelLayers(entries.size());
  for (int i = 0; i < n; ++i) {
    LevelLayer& layer = levelLayers[i];
    layer.name = scene.layers[i].FileName;
    layer.pixels = &scene.layers[i].Pixels;
    if (entries[i].source) {
      layer.header = &scene.details[i].header;
      layer.raw = &scene.details[i].raw;
    }
  }
  SceneLevels levels = sceneLevels(levelLayers, qaLayers, options, keepGoing);
  qaSamples.clear();
  const std::uint64_t noDataFill = levels.noDataFill;
  const std::uint64_t qaFill = levels.qaFill;

  for (int i = 0; i < n; ++i) {
    TPrepBMP8& layer = scene.layers[i];
    SceneLayer& detail = scene.details[i];
    const LayerLevels& made = levels.layers[i];
    if (entries[i].source) {
      // The first band with a refusal stops the load; BMP layers get no levels line.
      if (!made.refusal.empty()) throw ESceneError(made.refusal);
      detail.levels = made.map;
      logLine(layer.FileName + ": " + describeLevels(detail.levels, options));
    }
    if (!setHistogram(layer, made.counts))
      throw ESceneError("The picture (" + layer.FileName + ") seems to be black!",
                        "Operation aborted");
  }
  // Example: noDataFill 10 and qaFill 5 give "Fill: 15 pixels ... (NoData or 0: 10)"; masking
  // inserts before the closing ')' to give "(NoData or 0: 10, QA-flagged: 5)".
  std::string fillLine =
      "Fill: " + std::to_string(noDataFill + qaFill) +
      " pixels are level 0 in every band (NoData or 0: " + std::to_string(noDataFill) + ")";
  if (options.qaMask)
    fillLine.insert(fillLine.size() - 1, ", QA-flagged: " + std::to_string(qaFill));
  logLine(std::move(fillLine));
  return scene;
}

}  // namespace vandrel
