#include "cli/options.h"

#include <charconv>

namespace vandrel::cli {

const char* const kUsage =
    "Usage: vandrel-cli [options] BAND.bmp...        (1 to 7 bands)\n"
    "  -o, --out DIR       folder for the results, created when missing (default: current "
    "folder)\n"
    "  --rgb R,G,B         1-based positions in the band list for red, green, blue\n"
    "                      (default 3,2,1 with three or more bands, else 1,1,1)\n"
    "  --no-classify       composite (and charts) only\n"
    "  --no-histograms     no histogram charts\n"
    "  -q, --quiet         no log lines on standard output\n"
    "  -h, --help          this text\n"
    "  --version           the program's version\n"
    "\n"
    "Writes CombinedRGB.bmp, ClassifiedRGB24.bmp, ClassifiedRGB24_OR_RGB.bmp,\n"
    "ClassifiedRGB24_AND_RGB.bmp, one 1-bit histogram_for_<band file name> per band and the\n"
    "activity log Vandrel.log into the output folder. All bands must be of the same size;\n"
    "two different band files of one name are charted only with --no-histograms.\n"
    "Class numbers are drawn as colour values (red = low byte); numbers of 16777216 (2^24)\n"
    "and above are drawn with their low 24 bits only.\n"
    "Exit status: 0 done, 1 refused or failed (the reason on standard error), 2 usage error.\n";

std::string versionLine() { return std::string("vandrel-cli (Vandrel) ") + VANDREL_VERSION + "\n"; }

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
  if (p != end) return std::nullopt;
  return out;
}

}  // namespace

std::optional<Options> parseOptions(const std::vector<std::string>& args, std::string& problem) {
  Options o;
  bool onlyBands = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (onlyBands || a.empty() || a[0] != '-' || a == "-") {
      o.bands.push_back(a);
      continue;
    }
    // The value of an option that takes one: "--opt=value", "-oDIR" or the next argument.
    auto value = [&](const std::string& name, std::string& out) {
      if (a.size() > name.size() && a.compare(0, name.size(), name) == 0) {
        const bool longForm = name.size() > 2;
        if (longForm && a[name.size()] != '=') return false;
        out = a.substr(name.size() + (longForm ? 1 : 0));
        return true;
      }
      if (a != name) return false;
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
    } else if (value("-o", v) || value("--out", v)) {
      if (!problem.empty()) return std::nullopt;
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
    } else {
      problem = "unknown option " + a;
      return std::nullopt;
    }
  }
  if (!o.help && !o.version && o.bands.empty()) {
    problem = "no band files given";
    return std::nullopt;
  }
  return o;
}

}  // namespace vandrel::cli
