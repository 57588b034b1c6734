#pragma once
// The batch tool's command line.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "products/bins.h"
#include "products/clusters.h"
#include "products/enhance.h"
#include "products/levels.h"

namespace vandrel::cli {

struct Options {
  // Band arguments, in band order: BMPs, other rasters (FILE:N for one of their bands) and
  // Landsat _MTL.txt files.
  std::vector<std::string> bands;
  std::string outDir = ".";
  // 0-based band positions for red, green and blue; unset: 3,2,1 (1-based) with three or
  // more bands, else 1,1,1.
  std::optional<std::array<int, 3>> rgb;
  bool classify = true;
  bool histograms = true;
  // Also write the composite stretched this way (never EnhanceMode::None).
  std::optional<Enhancement> enhance;
  // Classify value ranges rather than exact values.
  std::optional<Binning> bins;
  // k-means clusters in place of the pattern classes (never with bins), and their seed.
  std::optional<int> clusters;
  std::uint64_t seed = kDefaultClusterSeed;
  bool classTable = false;  // write classes.csv
  // Also write the results as GeoTIFF; unset: when the bands are georeferenced.
  std::optional<bool> geotiff;
  bool quiet = false;
  bool help = false;
  bool version = false;
  LevelOptions levels;  // --qa-mask, --stretch, --range

  // The choice in effect for `bandCount` bands.
  std::array<int, 3> rgbFor(int bandCount) const;
};

// Parses argv[1...]; on a usage error returns std::nullopt and sets `problem` to one line
// saying what is wrong.
std::optional<Options> parseOptions(const std::vector<std::string>& args, std::string& problem);

// The help text: synopsis, options, the files written, exit statuses.
extern const char* const kUsage;

// The --version line: program, package and version, as "vandrel-cli (Vandrel) 2.22".
std::string versionLine();

}  // namespace vandrel::cli
