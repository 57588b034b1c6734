#pragma once
// Loading a band list whose entries may be BMPs or other rasters (GeoTIFF bands, multi-band
// files, Landsat metadata files that stand for their reflective bands). BMP entries are read
// by the BMP reader exactly as LoadLayers reads them; every other entry is opened through an
// ArgumentOpener (the programs pass the GDAL one), its samples turned into levels.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/band_source.h"
#include "core/layers.h"
#include "products/levels.h"

namespace vandrel {

// Beside each TPrepBMP8 of a loaded scene: where its band came from, its raw samples and how
// they became levels. For a BMP layer the header holds its path, name and size only, the raw
// samples are empty (the Pixels are the file's values) and the map keeps values.
struct SceneLayer {
  BandHeader header;
  BandRaw raw;
  LevelMap levels;
};

struct SceneLoad {
  LS_layers8 layers;                // levels as Pixels, histograms as LoadLayers computes them
  std::vector<SceneLayer> details;  // one per layer, in layer order
  std::vector<std::string> log;     // lines for the activity log; none for a BMP-only list
};

// Told before each layer is read and as it is read (`share` 0..1 of that layer), then, while
// the levels are made, every few milliseconds at the last layer's end (share 1); returning
// false stops the load with ELoadCancelled.
using LoadReport = std::function<bool(int layer, int count, const std::string& name, double share)>;
// Takes the log's lines as they are made (a layer's line as soon as its levels are made), in
// place of SceneLoad::log. It may throw to stop the load; the exception passes through.
using LoadLog = std::function<void(const std::string& line)>;

// The refusal of a scene that cannot fit in memory, as the batch tool also words running out.
inline constexpr char kNotEnoughMemory[] = "Not enough memory for this scene.";

// The bytes a scene of `pixels` per layer needs at least, from its headers: per layer its
// raw samples (`sampleBytes` each, 0 for a BMP layer, which is read straight into levels) and
// its levels, the fill mask, a QA band's samples (`qaBytes`, 0 without) and the composite.
std::uint64_t sceneMemoryBytes(std::uint64_t pixels, const std::vector<int>& sampleBytes,
                               int qaBytes);
// Throws ESceneError(kNotEnoughMemory) when `bytes` exceed what the process can still get
// (availableMemoryBytes()); nothing when that cannot be found out.
void requireMemoryFor(std::uint64_t bytes);

// Whether an entry is read by the BMP reader (its name ends in ".bmp", any case).
bool isBmpArgument(const std::string& argument);

// Loads every entry into one layer set, in order; nothing is published. Throws:
//   ESceneError with caption "Error"             more than seven layers once entries are
//       expanded: "Sorry, the number of pictures exceeds 7. Correct it and try again."
//   ESceneError with caption "Operation aborted" a black layer:
//       "The picture (<FileName>) seems to be black!"
//   ESceneError without caption                  an entry that cannot be used (its reason)
//   the BMP reader's and the opener's exceptions; ELoadCancelled.
SceneLoad loadScene(const std::vector<std::string>& arguments, const LevelOptions& options,
                    const ArgumentOpener& opener, const LoadReport& report = {},
                    const LoadLog& log = {});

}  // namespace vandrel
