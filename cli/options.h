#pragma once
// The batch tool's command line.
#include <array>
#include <optional>
#include <string>
#include <vector>

namespace vandrel::cli {

struct Options {
  std::vector<std::string> bands;  // band file paths, in band order
  std::string outDir = ".";
  // 0-based band positions for red, green and blue; unset: 3,2,1 (1-based) with three or
  // more bands, else 1,1,1.
  std::optional<std::array<int, 3>> rgb;
  bool classify = true;
  bool histograms = true;
  bool quiet = false;
  bool help = false;
  bool version = false;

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
