// Whole runs of the batch tool against the folders of tests/data/golden (see its README.md):
// one test per folder, every result file compared byte for byte, the log line by line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "log_lines.h"
#include "run_program.h"

namespace vandrel {
namespace {

namespace fs = std::filesystem;
using test::fileText;
using test::lines;
using test::messages;

const fs::path kGolden = fs::path(VANDREL_TEST_DATA) / "golden";

std::vector<std::string> caseNames() {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(kGolden))
    if (fs::exists(e.path() / "args")) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

void replaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

void writeText(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The regular files under `dir`, as paths relative to it; none when it does not exist.
std::set<std::string> filesUnder(const fs::path& dir) {
  std::set<std::string> names;
  if (fs::exists(dir))
    for (const auto& e : fs::recursive_directory_iterator(dir))
      if (!e.is_directory()) names.insert(fs::relative(e.path(), dir).string());
  return names;
}

// An uncompressed 8- or 24-bit BMP as colour values 0x00BBGGRR, rows from the top; read here
// on its own terms so that the check below does not lean on the program's reader.
struct Image {
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;
};

Image readImage(const fs::path& path) {
  const std::string b = fileText(path);
  const auto u = [&](std::size_t at, int bytes) {
    if (at + bytes > b.size()) throw std::runtime_error(path.string() + ": cut short");
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | static_cast<std::uint8_t>(b[at + i]);
    return v;
  };
  const auto byteAt = [&](std::size_t at) { return u(at, 1); };
  if (b.rfind("BM", 0) != 0 || u(30, 4) != 0) throw std::runtime_error(path.string());
  const std::uint32_t offset = u(10, 4), infoSize = u(14, 4), bits = u(28, 2);
  const auto rawHeight = static_cast<std::int32_t>(u(22, 4));
  Image img{static_cast<int>(u(18, 4)), std::abs(rawHeight), {}};
  if (bits != 8 && bits != 24) throw std::runtime_error(path.string() + ": depth");
  const std::size_t stride = (std::size_t(img.width) * bits + 31) / 32 * 4;
  for (int y = 0; y < img.height; ++y) {
    const std::size_t row = offset + stride * std::size_t(rawHeight < 0 ? y : img.height - 1 - y);
    for (int x = 0; x < img.width; ++x) {
      std::size_t at = row + std::size_t(x) * bits / 8;
      if (bits == 8) at = 14 + infoSize + 4 * byteAt(at);  // its colour table entry
      img.pixels.push_back(byteAt(at + 2) | byteAt(at + 1) << 8 | byteAt(at) << 16);
    }
  }
  return img;
}

// Where the results go, relative to the folder the run starts in.
fs::path outFolder(const std::vector<std::string>& args, const fs::path& run) {
  fs::path out = ".";
  for (std::size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == "-o" || args[i] == "--out") out = args[++i];
  return (run / out).lexically_normal().lexically_relative(run);
}

// The composite, class map and overlays worked out from the bands the way the program
// defines them, compared with the expected files of a case.
void checkProductsAgainstBands(const fs::path& caseDir, const fs::path& run,
                               const std::vector<std::string>& args,
                               const std::vector<std::string>& logLines) {
  std::vector<Image> bands;
  std::vector<int> rgb;
  int bins = 0;  // --bins=N: equal bins, level l >= 1 in bin 1 + (l - 1) x N / 255
  const fs::path expected = (caseDir / "expected" / outFolder(args, run)).lexically_normal();
  for (std::size_t i = 0; i < args.size(); ++i)
    if (args[i] == "-o" || args[i] == "--out") {
      ++i;
    } else if (args[i] == "--rgb") {
      std::stringstream s(args[++i]);
      for (std::string n; std::getline(s, n, ',');) rgb.push_back(std::stoi(n) - 1);
    } else if (args[i].rfind("--bins=", 0) == 0) {
      bins = std::stoi(args[i].substr(7));
    } else if (args[i].rfind("-", 0) != 0) {
      bands.push_back(readImage(args[i]));
    }
  if (rgb.empty()) rgb = bands.size() >= 3 ? std::vector{2, 1, 0} : std::vector{0, 0, 0};
  if (!fs::exists(expected / "CombinedRGB.bmp")) return;
  const std::size_t n = bands[0].pixels.size();
  const auto band = [&](int j, std::size_t k) { return bands[j].pixels[k] & 0xFF; };
  std::vector<std::uint32_t> composite(n);
  for (std::size_t k = 0; k < n; ++k)
    composite[k] = band(rgb[0], k) | band(rgb[1], k) << 8 | band(rgb[2], k) << 16;
  EXPECT_EQ(readImage(expected / "CombinedRGB.bmp").pixels, composite);
  if (!fs::exists(expected / "ClassifiedRGB24.bmp")) return;

  // Classes numbered by first occurrence of each (binned) band-byte tuple; all zero is class 0.
  std::map<std::vector<std::uint32_t>, std::uint32_t> classOf;
  std::vector<std::uint32_t> classes(n), ored(n), anded(n);
  for (std::size_t k = 0; k < n; ++k) {
    std::vector<std::uint32_t> tuple;
    for (std::size_t j = 0; j < bands.size(); ++j) {
      const std::uint32_t l = band(int(j), k);
      tuple.push_back(bins == 0 || l == 0 ? l : 1 + (l - 1) * bins / 255);
    }
    if (std::count(tuple.begin(), tuple.end(), 0u) == std::ptrdiff_t(tuple.size())) continue;
    classes[k] = classOf.emplace(tuple, std::uint32_t(classOf.size() + 1)).first->second;
    ored[k] = classes[k] | composite[k];
    anded[k] = classes[k] & composite[k];
  }
  ASSERT_LT(classOf.size(), std::size_t{1} << 24);  // class numbers fit the colour values
  EXPECT_EQ(readImage(expected / "ClassifiedRGB24.bmp").pixels, classes);
  EXPECT_EQ(readImage(expected / "ClassifiedRGB24_OR_RGB.bmp").pixels, ored);
  EXPECT_EQ(readImage(expected / "ClassifiedRGB24_AND_RGB.bmp").pixels, anded);
  const std::string countLine = "Success: Classification finished. (found " +
                                std::to_string(classOf.size()) + " distinct pattern)";
  EXPECT_EQ(std::count(logLines.begin(), logLines.end(), countLine), 1) << countLine;
}

class Golden : public testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    m_case = kGolden / GetParam();
    m_scratch = fs::temp_directory_path() /
                ("vandrel_golden_" + std::to_string(getpid()) + "_" + GetParam());
    fs::remove_all(m_scratch);
    fs::create_directories(m_scratch / "run");
    m_places = {{"@run", fs::canonical(m_scratch / "run").string()},
                {"@case", fs::canonical(m_case).string()},
                {"@samples", fs::canonical(VANDREL_SAMPLES).string()}};
  }
  void TearDown() override { fs::remove_all(m_scratch); }

  // `text` with every placeholder put for its folder, or (back) the other way round.
  std::string resolved(std::string text) const {
    for (const auto& [name, path] : m_places) replaceAll(text, name, path);
    return text;
  }
  std::string placeheld(std::string text) const {
    for (const auto& [name, path] : m_places) replaceAll(text, path, name);
    return text;
  }

  std::string caseText(const std::string& name, const std::string& otherwise = "") const {
    return fs::exists(m_case / name) ? fileText(m_case / name) : otherwise;
  }

  fs::path m_case, m_scratch;
  std::vector<std::pair<std::string, std::string>> m_places;
};

TEST_P(Golden, RunGivesTheExpectedFilesAndLog) {
  std::vector<std::string> args;
  for (const std::string& line : lines(caseText("args"), "\n")) args.push_back(resolved(line));
  const bool quiet =
      std::count(args.begin(), args.end(), "-q") + std::count(args.begin(), args.end(), "--quiet") >
      0;
  const fs::path run = m_scratch / "run";
  const fs::path logFile = (outFolder(args, run) / "Vandrel.log").lexically_normal();
  const test::ProgramResult r = test::runProgram(VANDREL_CLI, args, m_scratch, run);
  const std::string err = placeheld(r.err);
  // The log as printed (CR-less lines) and as saved (CR LF lines), without time stamps.
  const std::vector<std::string> printed = messages(lines(placeheld(r.out), "\n"));
  const std::vector<std::string> saved =
      fs::exists(run / logFile) ? messages(lines(placeheld(fileText(run / logFile)), "\r\n"))
                                : std::vector<std::string>{};
  const std::vector<std::string>& log = quiet ? saved : printed;

  if (std::getenv("VANDREL_REGENERATE_GOLDEN")) {
    fs::remove_all(m_case / "expected");
    for (const char* name : {"status", "stderr.txt", "log.txt"}) fs::remove(m_case / name);
    for (const std::string& name : filesUnder(run))
      if (name != logFile) {
        fs::create_directories((m_case / "expected" / name).parent_path());
        fs::copy_file(run / name, m_case / "expected" / name);
      }
    if (r.status != 0) writeText(m_case / "status", std::to_string(r.status) + "\n");
    if (!err.empty()) writeText(m_case / "stderr.txt", err);
    std::string text;
    for (const std::string& line : log) text += line + "\n";
    writeText(m_case / "log.txt", text);
  }

  const int status = std::stoi(caseText("status", "0"));
  EXPECT_EQ(r.status, status);
  EXPECT_EQ(err, caseText("stderr.txt"));
  const std::vector<std::string> expectedLog = lines(caseText("log.txt"), "\n");
  EXPECT_EQ(log, expectedLog);
  if (quiet) {
    EXPECT_EQ(r.out, "");
  } else if (status == 0) {
    EXPECT_EQ(saved, printed) << "Vandrel.log";
  }

  // Exactly the expected files, each as expected, and the log file when the run succeeds.
  std::set<std::string> want = filesUnder(m_case / "expected");
  if (status == 0) want.insert(logFile.string());
  EXPECT_EQ(filesUnder(run), want);
  for (const std::string& name : filesUnder(m_case / "expected"))
    EXPECT_TRUE(fileText(run / name) == fileText(m_case / "expected" / name)) << name;

  checkProductsAgainstBands(m_case, run, args, expectedLog);
}

INSTANTIATE_TEST_SUITE_P(Cases, Golden, testing::ValuesIn(caseNames()),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace vandrel
