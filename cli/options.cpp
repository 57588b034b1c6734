/*
 * Turns the command-line words into an Options value, and holds the usage text and version line
 * that main prints. parseOptions walks the arguments once and sorts each into a band or an option.
 * Small parsers each take an option's value whole or refuse it. A refusal sets the problem text
 * and ends parsing with std::nullopt. Checks that join several options run after the walk, so
 * their order on the line does not matter, and rgbFor picks the colour bands later, once the band
 * count is known.
 */
#include "cli/options.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace vandrel::cli {

// main prints this on standard error after a usage problem, or alone on standard output for -h or
// --help.
const char* const kUsage =
    "Usage: vandrel-cli [options] BAND...            (1 to 7 bands)\n"
    "  BAND is a BMP, a GeoTIFF, PNG or JPEG raster (each band a layer; FILE:N picks band N)\n"
    "  or a Landsat _MTL.txt (its reflective bands in band order); at most 7 layers in all.\n"
    "  -o, --out DIR       folder for the results, created when missing (default: current "
    "folder)\n"
    "  --rgb R,G,B         1-based positions in the band list for red, green, blue\n"
    "                      (default 3,2,1 with three or more bands, else 1,1,1)\n"
    "  --no-classify       composite (and charts) only\n"
    "  --no-histograms     no histogram charts\n"
    "  --enhance MODE      also write CombinedRGB_enhanced.bmp: each channel stretched\n"
    "                      linearly to 0..255 by MODE: minmax, clip[:P] (P % of the\n"
    "                      channel's valid pixels saturate at each end, default 2) or\n"
    "                      stddev[:K] (mean -/+ K standard deviations, default 2); fill\n"
    "                      stays black; with GeoTIFF results also CombinedRGB_enhanced.tif\n"
    "  -q, --quiet         no log lines on standard output\n"
    "  --qa-mask           treat QA-flagged fill, cloud, shadow and snow as fill (MTL input)\n"
    "  --stretch P         percentile for 16-bit levels (default 1: 1st..99th)\n"
    "  --range LO,HI       raw range that becomes levels 1..255, instead of percentiles\n"
    "  --bins N[:quantile] classify value ranges, not exact values: each band's levels 1..255\n"
    "                      in N bins (2..255) of equal width, or with :quantile of equal\n"
    "                      shares of the band's valid pixels; level 0 stays class 0\n"
    "  --cluster K         k-means clusters (K 2..255) of the valid pixels' levels in place of\n"
    "                      the pattern classes; not with --bins\n"
    "  --seed N            seed of the initial centres (default 1): same seed, same clusters\n"
    "  --class-table       write classes.csv: per class its pixels, share, area, and per\n"
    "                      band its level range and mean raw value, and its name\n"
    "  --geotiff           also write CombinedRGB.tif and Classes.tif (class numbers, 0 =\n"
    "                      NoData) on the bands' grid (default when they are georeferenced)\n"
    "  --no-geotiff        no GeoTIFF results\n"
    "  --                  every argument after it is a band, also one starting with -\n"
    "  -h, --help          this text\n"
    "  --version           the program's version\n"
    "\n"
    "Writes CombinedRGB.bmp, ClassifiedRGB24.bmp, ClassifiedRGB24_OR_RGB.bmp,\n"
    "ClassifiedRGB24_AND_RGB.bmp, one 1-bit histogram_for_<band name> per band and the\n"
    "activity log Vandrel.log into the output folder. A chart's name ends in .bmp (added\n"
    "when the band's does not); characters a file name must not hold (/ \\ : * ? \" < > |,\n"
    "control characters, a second dot in a row) become _; band N of a file of several is\n"
    "named FILE_bN. All bands must be of the same size; two different bands of one chart\n"
    "name are charted only with --no-histograms.\n"
    "Class numbers are drawn as colour values (red = low byte); numbers of 16777216 (2^24)\n"
    "and above are drawn with their low 24 bits only.\n"
    "Exit status: 0 done, 1 refused or failed (the reason on standard error), 2 usage error.\n";

// VANDREL_VERSION comes from the build; the line ends in a newline because main writes it with
// fputs.
std::string versionLine() { return std::string("vandrel-cli (Vandrel) ") + VANDREL_VERSION + "\n"; }

// Positions are 0-based. Without --rgb, five bands give {2, 1, 0}, that is bands 3, 2 and 1 as
// red, green and blue. One or two bands give the first band in all three channels.
std::array<int, 3> Options::rgbFor(int bandCount) const {
  if (rgb) return *rgb;
  if (bandCount >= 3) return {2, 1, 0};
  return {0, 0, 0};
}

namespace {

// "R,G,B": three whole numbers of at least 1, returned 0-based.
std::optional<std::array<int, 3>> parseRgb(const std::string& text) {
  std::array<int, 3> out{};
  const char* p = text.data();
  const char* end = p + text.size();
  // from_chars takes no leading space or plus sign. A minus sign parses, but the value then falls
  // under v < 1. So "3,2,1" gives {2, 1, 0}.
  for (int i = 0; i < 3; ++i) {
    int v = 0;
    auto [next, ec] = std::from_chars(p, end, v);
    if (ec != std::errc() || next == p || v < 1) return std::nullopt;
    out[i] = v - 1;
    p = next;
    if (i < 2) {
      if (p == end || *p != ',') return std::nullopt;
      ++p;
    }
  }
  // Text after the third number, as in "3,2,1,4" or "3,2,1 ", refuses the whole value.
  if (p != end) return std::nullopt;
  return out;
}

// "N": a whole number of clusters from kMinClusters to kMaxClusters.
std::optional<int> parseClusters(const std::string& text) {
  int k = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), k);
  // The text must be the number alone. "12" passes, "12k" stops short of the end, and "300" lies
  // outside the range that the --cluster message gives as 2 to 255.
  if (ec != std::errc() || end != text.data() + text.size() || k < kMinClusters ||
      k > kMaxClusters)
    return std::nullopt;
  return k;
}

// "N": a whole number from 0 up to 2^64 - 1, digits only.
std::optional<std::uint64_t> parseSeed(const std::string& text) {
  std::uint64_t seed = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), seed);
  // An unsigned from_chars refuses a minus sign, and a value past 2^64 - 1 reports
  // result_out_of_range, so both come back as std::nullopt.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return seed;
}

// A whole decimal number (strtod's syntax, nothing after it).
std::optional<double> parseNumber(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  // strtod also takes leading white space, fractions, exponents and hexadecimal, so "1.5" and
  // "1e3" pass. "inf" and "nan" parse, but isfinite turns them away.
  if (*end != '\0' || !std::isfinite(v)) return std::nullopt;
  return v;
}

// "P" with 0 <= P < 50.
std::optional<double> parseStretch(const std::string& text) {
  const auto p = parseNumber(text);
  // Staying below 50 keeps the two percentiles apart. P = 1 cuts at the 1st and 99th, while 50
  // would put both cuts at the median.
  if (!p || *p < 0 || *p >= 50) return std::nullopt;
  return p;
}

// "LO,HI" with LO < HI.
std::optional<std::pair<double, double>> parseRange(const std::string& text) {
  const std::size_t comma = text.find(',');
  // The text is split at the first comma. A second comma stays in HI's text, where strtod stops at
  // it, so "1,2,3" is refused. LO equal to HI, as in "7,7", is refused as well.
  if (comma == std::string::npos) return std::nullopt;
  const auto lo = parseNumber(text.substr(0, comma));
  const auto hi = parseNumber(text.substr(comma + 1));
  if (!lo || !hi || *lo >= *hi) return std::nullopt;
  return std::pair{*lo, *hi};
}

}  // namespace

std::optional<Options> parseOptions(const std::vector<std::string>& args, std::string& problem) {
  Options o;
  bool onlyBands = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // An empty argument and a lone "-" are bands too. After "--", every argument is a band,
    // whatever it starts with.
    if (onlyBands || a.empty() || a[0] != '-' || a == "-") {
      o.bands.push_back(a);
      continue;
    }
    // The value of an option that takes one: "--opt=value", "-oDIR" or the next argument.
    auto value = [&](const std::string& name, std::string& out) {
      // A long name needs "=" after it: "--out=res" gives "res", while "--outdir" matches no
      // option and ends as unknown. A two-character name takes the rest of the word at once, so
      // "-ores" gives "res".
      if (a.size() > name.size() && a.compare(0, name.size(), name) == 0) {
        const bool longForm = name.size() > 2;
        if (longForm && a[name.size()] != '=') return false;
        out = a.substr(name.size() + (longForm ? 1 : 0));
        return true;
      }
      if (a != name) return false;
      // A missing value still counts as a match, so the option's branch is taken and reports the
      // problem, instead of falling through to "unknown option".
      if (i + 1 >= args.size()) {
        problem = "option " + name + " needs a value";
        return true;
      }
      out = args[++i];
      return true;
    };
    std::string v;
    if (a == "--") {
      onlyBands = true;
    } else if (a == "-h" || a == "--help") {
      o.help = true;
    } else if (a == "--version") {
      o.version = true;
    } else if (a == "-q" || a == "--quiet") {
      o.quiet = true;
    } else if (a == "--no-classify") {
      o.classify = false;
    } else if (a == "--no-histograms") {
      o.histograms = false;
    } else if (a == "--class-table") {
      o.classTable = true;
    } else if (a == "--geotiff") {
      o.geotiff = true;
    } else if (a == "--no-geotiff") {
      o.geotiff = false;
    } else if (value("--bins", v)) {
      // Every value branch checks problem first, because value() leaves it set when the option
      // came last with nothing after it.
      if (!problem.empty()) return std::nullopt;
      o.bins = parseBinning(v);
      if (!o.bins) {
        problem =
            "--bins wants a number of bins from 2 to 255, or that and :quantile, as in 8 "
            "or 8:quantile (got \"" +
            v + "\")";
        return std::nullopt;
      }
    } else if (value("--cluster", v)) {
      if (!problem.empty()) return std::nullopt;
      o.clusters = parseClusters(v);
      if (!o.clusters) {
        problem = "--cluster wants a number of clusters from 2 to 255, as in 12 (got \"" + v + "\")";
        return std::nullopt;
      }
    } else if (value("--seed", v)) {
      if (!problem.empty()) return std::nullopt;
      const auto seed = parseSeed(v);
      if (!seed) {
        problem = "--seed wants a whole number from 0 up, as in 1 (got \"" + v + "\")";
        return std::nullopt;
      }
      o.seed = *seed;
    } else if (a == "--qa-mask") {
      o.levels.qaMask = true;
    } else if (value("--stretch", v)) {
      if (!problem.empty()) return std::nullopt;
      const auto p = parseStretch(v);
      if (!p) {
        problem = "--stretch wants a percentile from 0 up to below 50, as in 1 (got \"" + v + "\")";
        return std::nullopt;
      }
      o.levels.stretchPercent = *p;
    } else if (value("--range", v)) {
      if (!problem.empty()) return std::nullopt;
      o.levels.range = parseRange(v);
      if (!o.levels.range) {
        problem = "--range wants two raw values LO,HI with LO below HI, as in 5000,20000 (got \"" +
                  v + "\")";
        return std::nullopt;
      }
    } else if (value("-o", v) || value("--out", v)) {
      if (!problem.empty()) return std::nullopt;
      // Both "--out=" and an empty next argument give an empty folder. As with every value option
      // here, a repeated -o keeps its last value.
      if (v.empty()) {
        problem = "the output folder is empty";
        return std::nullopt;
      }
      o.outDir = v;
    } else if (value("--rgb", v)) {
      if (!problem.empty()) return std::nullopt;
      o.rgb = parseRgb(v);
      if (!o.rgb) {
        problem = "--rgb wants three band positions from 1 up, as in 3,2,1 (got \"" + v + "\")";
        return std::nullopt;
      }
    } else if (value("--enhance", v)) {
      if (!problem.empty()) return std::nullopt;
      o.enhance = parseEnhancement(v);
      // A parse that yields EnhanceMode::None names no stretch, so it is refused just like a
      // failed parse.
      if (!o.enhance || o.enhance->mode == EnhanceMode::None) {
        problem =
            "--enhance wants minmax, clip[:P] with 0 <= P < 50 or stddev[:K] with K > 0 (got \"" +
            v + "\")";
        return std::nullopt;
      }
    } else {
      problem = "unknown option " + a;
      return std::nullopt;
    }
  }
  // This is checked after the walk, so "--bins 8 --cluster 4" and its reverse are refused alike.
  if (o.clusters && o.bins) {
    problem = "--cluster and --bins exclude each other: clusters are made of the exact levels";
    return std::nullopt;
  }
  if (!o.classify) {
    // The first of these options, in this order, is the one reported. An unset geotiff passes,
    // since value_or(false) counts only an explicit --geotiff, and --no-geotiff passes as well.
    const char* needsClasses = o.bins                      ? "--bins"
                               : o.clusters                ? "--cluster"
                               : o.classTable              ? "--class-table"
                               : o.geotiff.value_or(false) ? "--geotiff"
                                                           : nullptr;
    if (needsClasses) {
      problem =
          std::string(needsClasses) + " needs the classification, which --no-classify leaves out";
      return std::nullopt;
    }
  }
  // --help and --version need no bands, but every check above still applies, so "-h --seed x" is
  // still a usage error.
  if (!o.help && !o.version && o.bands.empty()) {
    problem = "no band files given";
    return std::nullopt;
  }
  return o;
}

}  // namespace vandrel::cli
