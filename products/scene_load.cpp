#include "products/scene_load.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <utility>

#include "core/bmp.h"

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

void requireSameSize(const BandGrid& grid, const std::string& name, const BandGrid& first,
                     const std::string& firstName) {
  if (grid.width != first.width || grid.height != first.height)
    throw ESceneError(name + " is " + sizeText(grid.width, grid.height) + " pixels, " + firstName +
                      " is " + sizeText(first.width, first.height) +
                      ": all bands must have the same size");
}

void requireSameGrid(const BandHeader& header, const BandHeader& first) {
  requireSameSize(header.grid, header.name, first.grid, first.name);
  if (!sameGrid(header.grid, first.grid))
    throw ESceneError(header.name + " does not lie on the grid of " + first.name +
                      ": all bands must share one grid");
}

}  // namespace

bool isBmpArgument(const std::string& argument) {
  if (argument.size() < 4) return false;
  std::string tail = argument.substr(argument.size() - 4);
  std::transform(tail.begin(), tail.end(), tail.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return tail == ".bmp";
}

SceneLoad loadScene(const std::vector<std::string>& arguments, const LevelOptions& options,
                    const ArgumentOpener& opener, const LoadReport& report, const LoadLog& log) {
  if (arguments.size() > static_cast<std::size_t>(kMaxBands)) throw tooManyLayers();

  // Headers first: every entry is expanded and every grid checked before a pixel is read.
  SceneLoad scene;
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
    if (opened.qa)
      qaBands.push_back({std::move(opened.qa), opened.qaKind});
    else if (options.qaMask && opened.qaKind != OpenedArgument::QaKind::None)
      throw ESceneError(opened.qaMissing);
    for (std::string& line : opened.log) logLine(std::move(line));
  }
  if (entries.size() > static_cast<std::size_t>(kMaxBands)) throw tooManyLayers();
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

  const int n = static_cast<int>(entries.size());
  scene.layers.setLength(n);
  scene.details.resize(entries.size());
  for (int i = 0; i < n; ++i) {
    Entry& entry = entries[i];
    TPrepBMP8& layer = scene.layers[i];
    SceneLayer& detail = scene.details[i];
    layer.FileName = entry.source ? entry.source->header().name : fileNameOf(entry.bmpPath);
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
    if (onlyBmps && !computeHistogram(layer))
      throw ESceneError("The picture (" + layer.FileName + ") seems to be black!",
                        "Operation aborted");
    if (!onlyBmps) requireSameSize(detail.header.grid, layer.FileName, first->grid, first->name);
  }
  if (onlyBmps) return scene;

  FillMask fill;
  for (int i = 0; i < n; ++i)
    if (entries[i].source) markFill(scene.details[i].header, scene.details[i].raw, fill);
  const std::uint64_t noDataFill = fillCount(fill);
  if (options.qaMask)
    for (const QaBand& qa : qaBands) markQaFill(qa.source->read({}), qa.kind, fill);
  const std::uint64_t qaFill = fillCount(fill) - noDataFill;

  for (int i = 0; i < n; ++i) {
    TPrepBMP8& layer = scene.layers[i];
    SceneLayer& detail = scene.details[i];
    if (entries[i].source) {
      detail.levels =
          levelMap(layer.FileName, detail.raw, keepsValues(detail.header), fill, options);
      layer.Pixels = levels(detail.raw, detail.levels, fill);
      logLine(layer.FileName + ": " + describeLevels(detail.levels, options));
    } else if (!fill.empty()) {
      for (std::size_t p = 0; p < fill.size(); ++p)
        if (fill[p]) layer.Pixels[p] = 0;
    }
    if (!computeHistogram(layer))
      throw ESceneError("The picture (" + layer.FileName + ") seems to be black!",
                        "Operation aborted");
  }
  std::string fillLine =
      "Fill: " + std::to_string(noDataFill + qaFill) +
      " pixels are level 0 in every band (NoData or 0: " + std::to_string(noDataFill) + ")";
  if (options.qaMask)
    fillLine.insert(fillLine.size() - 1, ", QA-flagged: " + std::to_string(qaFill));
  logLine(std::move(fillLine));
  return scene;
}

}  // namespace vandrel
