#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "core/bmp.h"
#include "core/raster.h"
#include "log_lines.h"
#include "products/enhance.h"
#include "run_program.h"

namespace vandrel {
namespace {

namespace fs = std::filesystem;
using test::fileText;
using test::lines;
using test::messages;
using test::ProgramResult;
using test::runProgram;

const std::string kSamples = VANDREL_SAMPLES;
const std::string kData = VANDREL_TEST_DATA;
std::string sample(const std::string& name) { return kSamples + "/" + name; }

// A fresh folder per test; results go to its "out" subfolder.
class Cli : public testing::Test {
 protected:
  void SetUp() override {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    for (char& c : name)
      if (c == '/') c = '_';
    m_root = fs::temp_directory_path() / ("vandrel_cli_" + std::to_string(getpid()) + "_" + name);
    fs::remove_all(m_root);
    fs::create_directories(m_root);
  }
  void TearDown() override { fs::remove_all(m_root); }

  fs::path out() const { return m_root / "out"; }
  std::string file(const std::string& name) const { return (m_root / name).string(); }

  ProgramResult run(std::vector<std::string> args) { return runProgram(VANDREL_CLI, args, m_root); }

  // Names of everything in the output folder (none when it does not exist).
  std::set<std::string> outputFiles() const {
    std::set<std::string> names;
    if (fs::exists(out()))
      for (const auto& e : fs::directory_iterator(out())) names.insert(e.path().filename());
    return names;
  }

  fs::path m_root;
};

TEST_F(Cli, SampleSceneGivesTheCompositeClassesAndLog) {
  const std::vector<std::string> names{"b1.bmp", "b2.bmp", "b3.bmp", "b4.bmp", "b5.bmp", "b7.bmp"};
  std::vector<std::string> args{"-o", out().string()};
  for (const auto& n : names) args.push_back(sample(n));
  const ProgramResult r = run(args);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");

  // The bands, read here with the core reader.
  std::vector<BandBytes> bands;
  for (const auto& n : names) bands.push_back(readBmpBand(sample(n)));
  const int w = bands[0].width, h = bands[0].height;
  const std::size_t n = static_cast<std::size_t>(w) * h;

  // Classes by first occurrence of each 6-byte tuple, counted with a map.
  std::map<std::array<std::uint8_t, 6>, std::int32_t> classOf;
  std::vector<std::int32_t> classMap(n, 0);
  for (std::size_t k = 0; k < n; ++k) {
    std::array<std::uint8_t, 6> t{};
    for (int j = 0; j < 6; ++j) t[j] = bands[j].pixels[k];
    if (t == std::array<std::uint8_t, 6>{}) continue;
    auto [it, inserted] = classOf.emplace(t, static_cast<std::int32_t>(classOf.size()) + 1);
    classMap[k] = it->second;
  }
  const auto count = classOf.size();
  ASSERT_LT(count, std::size_t{1} << 24);

  // Default choice 3,2,1: red b3, green b2, blue b1.
  const Raster composite = readBmp((out() / "CombinedRGB.bmp").string());
  const Raster classes = readBmp((out() / "ClassifiedRGB24.bmp").string());
  const Raster ored = readBmp((out() / "ClassifiedRGB24_OR_RGB.bmp").string());
  const Raster anded = readBmp((out() / "ClassifiedRGB24_AND_RGB.bmp").string());
  for (const Raster* image : {&composite, &classes, &ored, &anded}) {
    ASSERT_EQ(image->width(), w);
    ASSERT_EQ(image->height(), h);
  }
  std::size_t wrong = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const std::size_t k = static_cast<std::size_t>(y) * w + x;
      const TColor rgb = RGB(bands[2].pixels[k], bands[1].pixels[k], bands[0].pixels[k]);
      wrong += composite.pixel(x, y) != rgb;
      wrong += classes.pixel(x, y) != classMap[k];
      wrong += ored.pixel(x, y) != (classMap[k] | rgb);
      wrong += anded.pixel(x, y) != (classMap[k] & rgb);
    }
  EXPECT_EQ(wrong, 0u);

  // Standard output carries the log lines as the log file does, the file with CR LF.
  const std::vector<std::string> logLines = lines(fileText(out() / "Vandrel.log"), "\r\n");
  EXPECT_EQ(lines(r.out, "\n"), logLines);
  const std::string dir = fs::absolute(out()).lexically_normal().string();
  std::vector<std::string> want{
      "-> Load bitmaps. This may take a while due to several computations which will be "
      "applied.",
      "Success: Loaded the bitmaps (including pre-computations)."};
  for (const auto& name : names)
    want.push_back("Success: Histogram saved as \"histogram_for_" + name + "\"");
  for (const char* line :
       {"-> Starting color combination.", "Success: Color combination finished."})
    want.push_back(line);
  want.push_back("Success: " + dir + "/CombinedRGB.bmp saved.");
  want.push_back("-> Starting classification. This will take VERY long!");
  want.push_back("Success: Classification finished. (found " + std::to_string(count) +
                 " distinct pattern)");
  for (const char* name :
       {"ClassifiedRGB24.bmp", "ClassifiedRGB24_OR_RGB.bmp", "ClassifiedRGB24_AND_RGB.bmp"})
    want.push_back("Success: " + dir + "/" + name + " saved.");
  EXPECT_EQ(messages(logLines), want);

  std::set<std::string> files{"CombinedRGB.bmp", "ClassifiedRGB24.bmp",
                              "ClassifiedRGB24_OR_RGB.bmp", "ClassifiedRGB24_AND_RGB.bmp",
                              "Vandrel.log"};
  for (const auto& name : names) files.insert("histogram_for_" + name);
  EXPECT_EQ(outputFiles(), files);
}

TEST_F(Cli, HistogramChartsAreOneBitBlackAndWhite) {
  const ProgramResult r = run({"-q", "--no-classify", "-o", out().string(), sample("b4.bmp")});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string bytes = fileText(out() / "histogram_for_b4.bmp");
  ASSERT_GT(bytes.size(), 62u);
  EXPECT_EQ(bytes[28], 1) << "bits per pixel";
  // Colour table at 54: entry 0 black, entry 1 white (blue, green, red, 0).
  EXPECT_EQ(bytes.substr(54, 8), std::string("\0\0\0\0\xff\xff\xff\0", 8));
  const Raster chart = readBmp((out() / "histogram_for_b4.bmp").string());
  ASSERT_EQ(chart.width(), 290);
  ASSERT_EQ(chart.height(), 200);
  for (int y = 0; y < 200; ++y) {
    EXPECT_EQ(chart.pixel(0, y), clWhite) << "bin 0 is always empty";
    EXPECT_EQ(chart.pixel(262, y), clBlack) << "axis";
  }
}

TEST_F(Cli, OptionsChooseBandsAndSteps) {
  const ProgramResult r =
      run({"--quiet", "--no-classify", "--no-histograms", "--rgb=1,1,4", "--out", out().string(),
           sample("b1.bmp"), sample("b2.bmp"), sample("b3.bmp"), sample("b4.bmp")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(outputFiles(), (std::set<std::string>{"CombinedRGB.bmp", "Vandrel.log"}));
  const BandBytes b1 = readBmpBand(sample("b1.bmp"));
  const BandBytes b4 = readBmpBand(sample("b4.bmp"));
  const Raster composite = readBmp((out() / "CombinedRGB.bmp").string());
  for (int x = 0; x < b1.width; x += 7) {
    const std::size_t k = static_cast<std::size_t>(100) * b1.width + x;
    EXPECT_EQ(composite.pixel(x, 100), RGB(b1.pixels[k], b1.pixels[k], b4.pixels[k]));
  }
  EXPECT_EQ(messages(lines(fileText(out() / "Vandrel.log"), "\r\n")).size(), 5u);
}

TEST_F(Cli, EnhanceWritesAStretchedCompositeBesideThePlainOne) {
  const ProgramResult r = run({"--quiet", "--no-classify", "--no-histograms", "--rgb=4,3,2",
                               "--enhance", "clip:1", "--out", out().string(), sample("b1.bmp"),
                               sample("b2.bmp"), sample("b3.bmp"), sample("b4.bmp")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(outputFiles(),
            (std::set<std::string>{"CombinedRGB.bmp", "CombinedRGB_enhanced.bmp", "Vandrel.log"}));
  // Each channel through the lookup of its own band; the plain composite stays plain.
  const auto lookup = [](const std::string& band) {
    return enhancementLookup(levelCounts(readBmpBand(sample(band)).pixels),
                             {EnhanceMode::PercentClip, 1});
  };
  const LevelLookup red = lookup("b4.bmp"), green = lookup("b3.bmp"), blue = lookup("b2.bmp");
  const Raster plain = readBmp((out() / "CombinedRGB.bmp").string());
  const Raster enhanced = readBmp((out() / "CombinedRGB_enhanced.bmp").string());
  const BandBytes b4 = readBmpBand(sample("b4.bmp"));
  ASSERT_EQ(enhanced.width(), plain.width());
  int changed = 0;
  for (int y = 0; y < plain.height(); y += 5)
    for (int x = 0; x < plain.width(); x += 3) {
      const TColor c = plain.pixel(x, y);
      ASSERT_EQ(c & 0xFF, b4.pixels[static_cast<std::size_t>(y) * b4.width + x]);
      const TColor expected = RGB(red[c & 0xFF], green[(c >> 8) & 0xFF], blue[(c >> 16) & 0xFF]);
      ASSERT_EQ(enhanced.pixel(x, y), expected) << x << "," << y;
      changed += expected != c;
    }
  EXPECT_GT(changed, 0);

  for (const char* bad : {"none", "clip:50", "gamma"}) {
    const ProgramResult u = run({"--enhance", bad, sample("b1.bmp")});
    EXPECT_EQ(u.status, 2) << bad;
    EXPECT_NE(u.err.find("--enhance wants"), std::string::npos) << u.err;
  }
}

TEST_F(Cli, FewerThanThreeBandsDefaultToGreyOfTheFirst) {
  const ProgramResult r =
      run({"-q", "--no-histograms", "-o", out().string(), sample("b5.bmp"), sample("b7.bmp")});
  ASSERT_EQ(r.status, 0) << r.err;
  const BandBytes b5 = readBmpBand(sample("b5.bmp"));
  const Raster composite = readBmp((out() / "CombinedRGB.bmp").string());
  EXPECT_EQ(composite.pixel(10, 20),
            RGB(b5.pixels[20 * b5.width + 10], b5.pixels[20 * b5.width + 10],
                b5.pixels[20 * b5.width + 10]));
}

// Inputs made for the refusals: a black band, a band of another size, broken files.
struct Refusal {
  const char* name;
  std::vector<std::string> bands;  // sample names, or fixtures written by the test
  std::vector<std::string> options;
  int status;
  std::string message;  // the whole of standard error for status 1
};

const Refusal kRefusals[] = {
    {"EightBands",
     {"b1.bmp", "b2.bmp", "b3.bmp", "b4.bmp", "b5.bmp", "b7.bmp", "b1.bmp", "b2.bmp"},
     {},
     1,
     "Sorry, the number of pictures exceeds 7. Correct it and try again."},
    {"BlackBand",
     {"b1.bmp", "black.bmp", "b3.bmp"},
     {},
     1,
     "The picture (black.bmp) seems to be black!"},
    {"EmptyFileIsBlack", {"empty.bmp"}, {}, 1, "The picture (empty.bmp) seems to be black!"},
    {"NotABitmap", {"b1.bmp", "corrupt.bmp"}, {}, 1, "Bitmap image is not valid: @corrupt.bmp"},
    {"CutShort", {"short.bmp"}, {}, 1, "Stream read error: @short.bmp"},
    {"MissingFile",
     {"missing.bmp"},
     {},
     1,
     "Cannot open file @missing.bmp (No such file or directory)"},
    {"UnequalSizes",
     {"b1.bmp", "small.bmp"},
     {},
     1,
     "The bands differ in size: b1.bmp is 349 x 352 pixels, small.bmp is 3 x 2 pixels."},
    {"UnequalSizesWithoutClassifying",
     {"small.bmp", "b1.bmp"},
     {"--no-classify", "--rgb", "2,1,2"},
     1,
     "The bands differ in size: b1.bmp is 349 x 352 pixels, small.bmp is 3 x 2 pixels."},
    {"RgbPastTheBands",
     {"b1.bmp", "b2.bmp", "b3.bmp"},
     {"--rgb", "1,2,4"},
     1,
     "The band chosen for blue (number 4) is not loaded: 3 bands are loaded."},
    {"DefaultRgbNeedsNothingMissing",
     {"b1.bmp", "b2.bmp"},
     {"--rgb", "3,2,1"},
     1,
     "The band chosen for red (number 3) is not loaded: 2 bands are loaded."},
    {"RgbTwoValues", {"b1.bmp"}, {"--rgb", "1,2"}, 2, ""},
    {"RgbZero", {"b1.bmp"}, {"--rgb", "0,1,1"}, 2, ""},
    {"RgbNotNumbers", {"b1.bmp"}, {"--rgb", "r,g,b"}, 2, ""},
    {"RgbTrailing", {"b1.bmp"}, {"--rgb", "1,1,1,"}, 2, ""},
    {"RgbMissingValue", {"b1.bmp"}, {"--rgb"}, 2, ""},
    {"NoBands", {}, {}, 2, ""},
    {"UnknownOption", {"b1.bmp"}, {"--colour"}, 2, ""},
    {"OutWithoutValue", {"b1.bmp"}, {"-o"}, 2, ""},
};

class Refused : public Cli, public testing::WithParamInterface<Refusal> {};

TEST_P(Refused, SaysWhyAndWritesNothing) {
  const Refusal& c = GetParam();
  writeBmp(Raster(4, 3, clBlack), file("black.bmp"));
  writeBmp(Raster(3, 2, RGB(9, 9, 9)), file("small.bmp"));
  writeFileAtomically(file("empty.bmp"), {});
  const std::string junk = "XX this is not a bitmap at all, but long enough to be read";
  writeFileAtomically(file("corrupt.bmp"), std::vector<std::uint8_t>(junk.begin(), junk.end()));
  const std::string cut = "BM\x10\0\0\0\0\0\0\0";
  writeFileAtomically(file("short.bmp"), std::vector<std::uint8_t>(cut.begin(), cut.end()));

  std::vector<std::string> args{"-o", out().string()};
  args.insert(args.end(), c.options.begin(), c.options.end());
  for (const std::string& band : c.bands)
    args.push_back(fs::exists(sample(band)) ? sample(band) : file(band));
  const ProgramResult r = run(args);
  EXPECT_EQ(r.status, c.status) << r.err;
  if (c.status == 1) {
    std::string message = c.message;
    if (const auto at = message.find('@'); at != std::string::npos)
      message.replace(at, 1, m_root.string() + "/");
    EXPECT_EQ(r.err, message + "\n");
  } else {
    EXPECT_EQ(r.err.rfind("vandrel-cli: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("Usage: vandrel-cli"), std::string::npos);
  }
  EXPECT_EQ(outputFiles(), std::set<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Cli, Refused, testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

// A result that cannot be written ends the run: what was finished stays, the log tells
// where it stopped and why, and no partly written file is left. A file size limit stands in
// for a disk that fills up after the charts.
TEST_F(Cli, FailedWriteStopsWithTheReasonAndKeepsTheLog) {
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  const auto oldHandler = signal(SIGXFSZ, SIG_IGN);  // inherited: the write fails instead
  rlimit tight = old;
  tight.rlim_cur = 100'000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
  const ProgramResult r =
      run({"-q", "-o", out().string(), sample("b1.bmp"), sample("b2.bmp"), sample("b3.bmp")});
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(r.status, 1);
  const std::string target = (fs::absolute(out()) / "CombinedRGB.bmp").string();
  EXPECT_EQ(r.err, "Cannot create file " + target + " (File too large)\n");
  EXPECT_EQ(outputFiles(), (std::set<std::string>{"histogram_for_b1.bmp", "histogram_for_b2.bmp",
                                                  "histogram_for_b3.bmp", "Vandrel.log"}));
  const auto logged = messages(lines(fileText(out() / "Vandrel.log"), "\r\n"));
  ASSERT_FALSE(logged.empty());
  EXPECT_EQ(logged.back(), "Error: Cannot create file " + target + " (File too large)");
}

// A small RLE8 file may declare more pixels than any result could hold: 46340 x 46340 makes
// a 24-bit BMP past 4 GiB. It is refused from its headers, before its pixels are decoded
// (which would take gigabytes), and nothing is written.
TEST_F(Cli, BandTooLargeToSaveIsRefusedFromItsHeaders) {
  constexpr std::uint32_t kSide = 46340, kPalette = 256 * 4, kStream = 2'200'000;
  constexpr std::uint32_t kOffset = 14 + 40 + kPalette;
  std::vector<std::uint8_t> bmp(kOffset + kStream, 0);
  const auto put32 = [&bmp](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bmp[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  };
  bmp[0] = 'B', bmp[1] = 'M';
  put32(2, static_cast<std::uint32_t>(bmp.size()));
  put32(10, kOffset);
  put32(14, 40);
  put32(18, kSide);
  put32(22, kSide);
  bmp[26] = 1, bmp[28] = 8;  // one plane, 8 bits
  put32(30, 1);              // RLE8
  put32(34, kStream);
  put32(46, 256);
  for (std::uint32_t i = 0; i < 256; ++i)
    bmp[54 + 4 * i] = bmp[55 + 4 * i] = bmp[56 + 4 * i] = static_cast<std::uint8_t>(i);
  // Rows of one run of 200 pixels of grey 7 each (in the pixel budget, they would be decoded
  // into a 2 GiB band), then the end of the bitmap.
  for (std::uint32_t at = kOffset; at + 4 <= bmp.size() - 2; at += 4) {
    bmp[at] = 200, bmp[at + 1] = 7, bmp[at + 2] = 0, bmp[at + 3] = 0;
  }
  bmp[bmp.size() - 2] = 0, bmp[bmp.size() - 1] = 1;
  writeFileAtomically(file("huge.bmp"), bmp);

  // With 1.5 GiB of address space the band could not even be decoded: only a refusal from
  // the headers gives the reason.
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_AS, &old), 0);
  rlimit tight = old;
  tight.rlim_cur = std::uint64_t{3} << 29;
  ASSERT_EQ(setrlimit(RLIMIT_AS, &tight), 0);
  const ProgramResult r = run({"-o", out().string(), file("huge.bmp")});
  setrlimit(RLIMIT_AS, &old);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "The bands are too large to save: a BMP file of 46340 x 46340 pixels would exceed "
            "4 GiB.\n");
  EXPECT_FALSE(fs::exists(out()));
}

// What would stop a save after other files were written is found first, and nothing is
// written: a folder where a result goes (the first or a late one).
TEST_F(Cli, ObstaclesToTheResultsAreFoundBeforeAnythingIsWritten) {
  const struct {
    std::string inTheWay;  // a folder made in the output folder
    std::string band;
    std::string message;
  } cases[] = {
      {"CombinedRGB.bmp", sample("b1.bmp"),
       "The result CombinedRGB.bmp cannot be saved: " + (out() / "CombinedRGB.bmp").string() +
           " is a folder."},
      {"ClassifiedRGB24_AND_RGB.bmp", sample("b1.bmp"),
       "The result ClassifiedRGB24_AND_RGB.bmp cannot be saved: " +
           (out() / "ClassifiedRGB24_AND_RGB.bmp").string() + " is a folder."},
  };
  for (const auto& c : cases) {
    fs::remove_all(out());
    fs::create_directories(out() / c.inTheWay);
    const ProgramResult r = run({"-q", "-o", out().string(), c.band});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, c.message + "\n");
    EXPECT_EQ(outputFiles(),
              c.inTheWay.empty() ? std::set<std::string>{} : std::set<std::string>{c.inTheWay});
  }
}

// A file name cannot forge log lines or send the terminal commands: its control characters
// are written out in the log, on standard output and on standard error; in the chart's file
// name each is '_'.
TEST_F(Cli, ControlCharactersOfNamesAreWrittenOut) {
  const std::string name = "b\n12.00.00 - Success, forged\x1b[2J.bmp";
  const std::string shown = "b\\n12.00.00 - Success, forged\\x1b[2J.bmp";
  fs::copy_file(sample("b1.bmp"), file(name));
  ProgramResult r = run({"--no-classify", "-o", out().string(), file(name)});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto logged = messages(lines(fileText(out() / "Vandrel.log"), "\r\n"));
  EXPECT_EQ(messages(lines(r.out, "\n")), logged);
  const std::string chart = "histogram_for_b_12.00.00 - Success, forged_[2J.bmp";
  EXPECT_NE(
      std::find(logged.begin(), logged.end(), "Success: Histogram saved as \"" + chart + "\""),
      logged.end());
  EXPECT_TRUE(fs::exists(out() / chart));

  writeBmp(Raster(2, 2, clBlack), file("black\x1b]0;x\x07.bmp"));
  r = run({"-o", out().string(), file("black\x1b]0;x\x07.bmp")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "The picture (black\\x1b]0;x\\x07.bmp) seems to be black!\n");
}

TEST_F(Cli, OutputFolderThatCannotBeMade) {
  writeFileAtomically(file("plain"), {});
  const ProgramResult r = run({"-q", "-o", file("plain") + "/out", sample("b1.bmp")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Cannot create folder " + file("plain") + "/out\n");
}

// Two different band files of one name would share a chart file, and a band may lie where
// a result goes: both are refused before anything is written. The same file given twice is
// charted once under its name, as often as it is given.
TEST_F(Cli, OutputsThatWouldOverwriteEachOtherOrABandAreRefused) {
  fs::create_directories(m_root / "d1");
  fs::create_directories(m_root / "d2");
  fs::copy_file(sample("b1.bmp"), file("d1/x.bmp"));
  fs::copy_file(sample("b2.bmp"), file("d2/x.bmp"));
  ProgramResult r = run({"-q", "-o", out().string(), file("d1/x.bmp"), file("d2/x.bmp")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "The bands " + file("d1/x.bmp") + " and " + file("d2/x.bmp") +
                       " would both be charted as histogram_for_x.bmp; rename one or use "
                       "--no-histograms.\n");
  EXPECT_EQ(outputFiles(), std::set<std::string>{});

  r = run({"-q", "--no-histograms", "-o", out().string(), file("d1/x.bmp"), file("d2/x.bmp")});
  EXPECT_EQ(r.status, 0) << r.err;

  fs::remove_all(out());
  r = run({"-q", "--no-classify", "-o", out().string(), file("d1/x.bmp"),
           (m_root / "d1/../d1/x.bmp").string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(outputFiles(),
            (std::set<std::string>{"CombinedRGB.bmp", "Vandrel.log", "histogram_for_x.bmp"}));

  // A band kept in the output folder under a result's name stays as it was.
  fs::copy_file(sample("b3.bmp"), out() / "ClassifiedRGB24.bmp");
  const std::string before = fileText(out() / "ClassifiedRGB24.bmp");
  r = run({"-q", "-o", out().string(), (out() / "ClassifiedRGB24.bmp").string()});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "The result ClassifiedRGB24.bmp would replace the band file " +
                       (out() / "ClassifiedRGB24.bmp").string() + ".\n");
  EXPECT_EQ(fileText(out() / "ClassifiedRGB24.bmp"), before);
}

// The charts' labels need a font; without one the run stops with the reason, like any
// other failure, and leaves no chart behind. Runs without charts need no font.
TEST_F(Cli, NoFontForTheChartsIsAFailureNotACrash) {
  const fs::path noFonts = m_root / "no fonts";
  fs::create_directories(noFonts);
  const char* old = std::getenv("VANDREL_FONT_DIR");
  const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  ::setenv("VANDREL_FONT_DIR", noFonts.c_str(), 1);
  const ProgramResult charted = run({"-q", "-o", out().string(), sample("b1.bmp")});
  const std::set<std::string> written = outputFiles();
  const ProgramResult uncharted =
      run({"-q", "--no-histograms", "-o", out().string(), sample("b1.bmp")});
  if (saved)
    ::setenv("VANDREL_FONT_DIR", saved->c_str(), 1);
  else
    ::unsetenv("VANDREL_FONT_DIR");

  EXPECT_EQ(charted.status, 1);
  EXPECT_EQ(charted.err.rfind("No font file found for \"MS Sans Serif\"", 0), 0u) << charted.err;
  EXPECT_EQ(written, std::set<std::string>{"Vandrel.log"});
  EXPECT_EQ(uncharted.status, 0) << uncharted.err;
}

TEST_F(Cli, HelpListsTheOptions) {
  const ProgramResult r = run({"--help"});
  EXPECT_EQ(r.status, 0);
  for (const char* word : {"--out", "--rgb", "--no-classify", "--no-histograms", "--enhance",
                           "--quiet", "--version", "2^24", "--qa-mask", "--stretch", "--range"})
    EXPECT_NE(r.out.find(word), std::string::npos) << word;
}

// The version comes from the build's project version; the installed manual page is made
// from this line.
TEST_F(Cli, VersionIsTheProjectVersion) {
  const ProgramResult r = run({"--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, std::string("vandrel-cli (Vandrel) ") + VANDREL_VERSION + "\n");
  EXPECT_EQ(r.err, "");
}

// Real scenes: the Olinda GeoTIFF gives the very files of its six BMPs.
TEST_F(Cli, GeoTiffSceneGivesTheResultsOfItsBmps) {
  const std::string tif = kData + "/olinda-l7/L7_ETMs.tif";
  const ProgramResult fromTif = run({"-o", file("tif"), "--rgb", "4,3,2", "--no-histograms", tif});
  ASSERT_EQ(fromTif.status, 0) << fromTif.err;
  const ProgramResult fromBmps = run({"-o", file("bmp"), "--rgb", "4,3,2", "--no-histograms",
                                      sample("b1.bmp"), sample("b2.bmp"), sample("b3.bmp"),
                                      sample("b4.bmp"), sample("b5.bmp"), sample("b7.bmp")});
  ASSERT_EQ(fromBmps.status, 0) << fromBmps.err;
  for (const char* name : {"CombinedRGB.bmp", "ClassifiedRGB24.bmp", "ClassifiedRGB24_OR_RGB.bmp",
                           "ClassifiedRGB24_AND_RGB.bmp"})
    EXPECT_TRUE(fileText(file("tif") + "/" + name) == fileText(file("bmp") + "/" + name)) << name;
  const auto patterns = [](const std::string& out) {
    return out.substr(out.find("Success: Classification finished."), 60);
  };
  EXPECT_EQ(patterns(fromTif.out), patterns(fromBmps.out));
  EXPECT_NE(fromTif.out.find("L7_ETMs.tif_b6: 8-bit values kept as levels"), std::string::npos);
}

// A Landsat metadata file stands for its bands; the options reach the levels and the fill.
TEST_F(Cli, MtlSceneLogsItsBandsLevelsAndFill) {
  const std::string mtl = kData + "/landsat-c2-l2/LC08_L2SP_195025_20130707_20200912_02_T1_MTL.txt";
  const ProgramResult r = run({"-o", out().string(), "--no-histograms", "--qa-mask", "--range",
                               "9000,12000", "--rgb", "4,3,2", mtl});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* line :
       {"LC08_L2SP_195025_20130707_20200912_02_T1_MTL.txt: Landsat 8 OLI_TIRS, Collection 2 "
        "Level-2, reflective bands 1, 2, 3, 4, 5, 6, 7",
        "LC08_L2SP_195025_20130707_20200912_02_T1_SR_B7.TIF: values 9000..12000 became levels "
        "1..255 (range given)",
        "Fill: 175 pixels are level 0 in every band (NoData or 0: 161, QA-flagged: 14)"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line;
  EXPECT_EQ(
      outputFiles(),
      (std::set<std::string>{"CombinedRGB.bmp", "ClassifiedRGB24.bmp", "ClassifiedRGB24_OR_RGB.bmp",
                             "ClassifiedRGB24_AND_RGB.bmp", "CombinedRGB.tif", "Classes.tif",
                             "Classes.tif.aux.xml", "Vandrel.log"}));
}

struct SceneRefusal {
  const char* name;
  std::vector<std::string> bands;  // in the test data, or "@" and a file of the test's folder
  std::vector<std::string> options;
  int status;
  std::string message;  // the start of standard error for status 1
};
void PrintTo(const SceneRefusal& c, std::ostream* os) { *os << c.name; }

const SceneRefusal kSceneRefusals[] = {
    {"FloatBand",
     {"bad-rasters/float32.tif"},
     {},
     1,
     "float32.tif holds Float32 samples: only 8-bit and 16-bit integer bands can be read\n"},
    {"MtlWithoutItsBands",
     {"@LE07_L1TP_195025_20010730_20170204_01_T1_MTL.txt"},
     {},
     1,
     "LE07_L1TP_195025_20010730_20170204_01_T1_MTL.txt: the band file "
     "LE07_L1TP_195025_20010730_20170204_01_T1_B1.TIF is missing\n"},
    {"MtlWithADamagedLine",
     {"@damaged_MTL.txt"},
     {},
     1,
     "damaged_MTL.txt, line 2: damaged metadata line: GROUP METADATA_FILE_INFO\n"},
    {"TruncatedGeoTiff", {"@cut.tif"}, {}, 1, "cut.tif_b1: the pixels cannot be read ("},
    {"DifferentSizes",
     {"olinda-l7/L7_ETMs.tif:1",
      "landsat-c1-subset/LC08_L1TP_195025_20130707_20170503_01_T1_B1.TIF"},
     {},
     1,
     "LC08_L1TP_195025_20130707_20170503_01_T1_B1.TIF is 41 x 41 pixels, L7_ETMs.tif_b1 is 349 x "
     "352: all bands must have the same size\n"},
    {"DifferentGrids",
     {"landsat-c1-subset/LC08_L1TP_195025_20130707_20170503_01_T1_B1.TIF",
      "bad-rasters/shifted.tif"},
     {},
     1,
     "shifted.tif does not lie on the grid of LC08_L1TP_195025_20130707_20170503_01_T1_B1.TIF: "
     "all bands must share one grid\n"},
    {"BandPastTheFile",
     {"olinda-l7/L7_ETMs.tif:7"},
     {},
     1,
     "L7_ETMs.tif has 6 bands: there is no band 7\n"},
    {"EightLayersOnceExpanded",
     {"olinda-l7/L7_ETMs.tif", "olinda-l7/L7_ETMs.tif:1", "olinda-l7/b2.bmp"},
     {},
     1,
     "Sorry, the number of pictures exceeds 7. Correct it and try again.\n"},
    {"StretchTooWide", {"olinda-l7/L7_ETMs.tif"}, {"--stretch", "50"}, 2, ""},
    {"RangeBackwards", {"olinda-l7/L7_ETMs.tif"}, {"--range", "900,100"}, 2, ""},
    {"RangeOneValue", {"olinda-l7/L7_ETMs.tif"}, {"--range=100"}, 2, ""},
    {"OneBin", {"olinda-l7/b1.bmp"}, {"--bins", "1"}, 2, ""},
    {"TooManyBins", {"olinda-l7/b1.bmp"}, {"--bins", "300"}, 2, ""},
    {"BinsByMedian", {"olinda-l7/b1.bmp"}, {"--bins=4:median"}, 2, ""},
    {"TableWithoutClasses", {"olinda-l7/L7_ETMs.tif"}, {"--class-table", "--no-classify"}, 2, ""},
    {"GeoTiffWithoutClasses", {"olinda-l7/L7_ETMs.tif"}, {"--no-classify", "--geotiff"}, 2, ""},
    {"GeoTiffOfPlainBmps",
     {"olinda-l7/b1.bmp"},
     {"--geotiff"},
     1,
     "The bands have no coordinate system and geotransform, so no GeoTIFF can be written; leave "
     "out --geotiff.\n"},
};

class SceneRefused : public Cli, public testing::WithParamInterface<SceneRefusal> {};

TEST_P(SceneRefused, SaysWhyAndWritesNothing) {
  const SceneRefusal& c = GetParam();
  const std::string c1 =
      kData + "/landsat-c1-subset/LE07_L1TP_195025_20010730_20170204_01_T1_MTL.txt";
  fs::copy_file(c1, file("LE07_L1TP_195025_20010730_20170204_01_T1_MTL.txt"));
  std::string mtl = fileText(c1);
  mtl.replace(mtl.find("GROUP = METADATA_FILE_INFO"), 26, "GROUP METADATA_FILE_INFO");
  writeFileAtomically(file("damaged_MTL.txt"), std::vector<std::uint8_t>(mtl.begin(), mtl.end()));
  const std::string tif = fileText(kData + "/olinda-l7/L7_ETMs.tif");
  writeFileAtomically(file("cut.tif"),
                      std::vector<std::uint8_t>(tif.begin(), tif.begin() + tif.size() / 2));

  std::vector<std::string> args{"-o", out().string()};
  args.insert(args.end(), c.options.begin(), c.options.end());
  for (const std::string& band : c.bands)
    args.push_back(band[0] == '@' ? file(band.substr(1)) : kData + "/" + band);
  const ProgramResult r = run(args);
  EXPECT_EQ(r.status, c.status) << r.err;
  if (c.status == 1)
    EXPECT_EQ(r.err.substr(0, c.message.size()), c.message);
  else
    EXPECT_NE(r.err.find("Usage: vandrel-cli"), std::string::npos);
  EXPECT_EQ(outputFiles(), std::set<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Cli, SceneRefused, testing::ValuesIn(kSceneRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

// A band name from a scene's metadata never becomes a path: "x/.profile" with a link
// "histogram_for_x" planted in the scene folder (the output folder when the tool runs in
// it) to a folder outside, and a link at the safe chart name to a file outside. Nothing
// outside the output folder changes: the scene is refused, or its chart has the safe name
// and replaces the link.
TEST_F(Cli, BandNamesFromMetadataNeverBecomePaths) {
  const std::string c1 = kData + "/landsat-c1-subset/";
  const std::string id = "LE07_L1TP_195025_20010730_20170204_01_T1";
  const fs::path scene = m_root / "scene", home = m_root / "home";
  fs::create_directories(scene / "x");
  fs::create_directories(home);
  std::string mtl = fileText(c1 + id + "_MTL.txt");
  const std::string band1 = "\"" + id + "_B1.TIF\"";
  mtl.replace(mtl.find(band1), band1.size(), "\"x/.profile\"");
  writeFileAtomically((scene / (id + "_MTL.txt")).string(),
                      std::vector<std::uint8_t>(mtl.begin(), mtl.end()));
  for (const std::string b : {"B1", "B2", "B3", "B4", "B5", "B7", "BQA"})
    fs::copy_file(c1 + id + "_" + b + ".TIF", scene / (id + "_" + b + ".TIF"));
  fs::copy_file(c1 + id + "_B1.TIF", scene / "x" / ".profile");
  { std::ofstream(home / ".bashrc") << "keep"; }
  fs::create_directory_symlink(home, scene / "histogram_for_x");
  fs::create_symlink(home / ".bashrc", scene / "histogram_for_x_.profile.bmp");

  const ProgramResult r = runProgram(VANDREL_CLI, {"-q", id + "_MTL.txt"}, m_root, scene);
  std::set<std::string> inHome;
  for (const auto& e : fs::directory_iterator(home)) inHome.insert(e.path().filename());
  EXPECT_EQ(inHome, std::set<std::string>{".bashrc"});
  EXPECT_EQ(fileText(home / ".bashrc"), "keep");
  EXPECT_TRUE(fs::is_symlink(scene / "histogram_for_x"));
  if (r.status == 0) {
    EXPECT_FALSE(fs::is_symlink(scene / "histogram_for_x_.profile.bmp"));
    EXPECT_EQ(readBmp((scene / "histogram_for_x_.profile.bmp").string()).width(), 290);
    EXPECT_TRUE(fs::exists(scene / ("histogram_for_" + id + "_B2.TIF.bmp")));
  }
}

// The layers of a multi-band file are named FILE_bN in the log and in their charts' names.
TEST_F(Cli, LayersOfAMultiBandFileAreNamedFileBandN) {
  const ProgramResult r =
      run({"--no-classify", "-o", out().string(), kData + "/olinda-l7/L7_ETMs.tif:4",
           kData + "/olinda-l7/L7_ETMs.tif:3", kData + "/olinda-l7/L7_ETMs.tif:2"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("L7_ETMs.tif_b4: 8-bit values kept as levels"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Success: Histogram saved as \"histogram_for_L7_ETMs.tif_b4.bmp\""),
            std::string::npos);
  for (const char* chart : {"histogram_for_L7_ETMs.tif_b4.bmp", "histogram_for_L7_ETMs.tif_b3.bmp",
                            "histogram_for_L7_ETMs.tif_b2.bmp"})
    EXPECT_TRUE(outputFiles().contains(chart)) << chart;
}

// "--" ends the options: every argument after it is a band, even one that looks like an
// option, so a band list cannot send the results elsewhere.
TEST_F(Cli, DoubleDashEndsTheOptions) {
  const ProgramResult r =
      run({"-q", "-o", out().string(), "--", "-o" + file("elsewhere"), sample("b1.bmp")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("Cannot open file -o" + file("elsewhere"), 0), 0u) << r.err;
  EXPECT_FALSE(fs::exists(file("elsewhere")));
  EXPECT_EQ(outputFiles(), std::set<std::string>{});
  fs::copy_file(sample("b1.bmp"), file("-b1.bmp"));
  const ProgramResult dashed = runProgram(
      VANDREL_CLI, {"-q", "--no-classify", "-o", "out", "--", "-b1.bmp"}, m_root, m_root);
  EXPECT_EQ(dashed.status, 0) << dashed.err;
  EXPECT_TRUE(outputFiles().contains("histogram_for_-b1.bmp"));
}

// The previous run's log never stands as this run's: when this run's log cannot be written
// either (a file size limit below the log's size stands in for a full disk), none is left.
TEST_F(Cli, PreviousLogIsNotLeftWhenTheNewOneCannotBeWritten) {
  fs::create_directories(out());
  std::ofstream(out() / "Vandrel.log") << "10:00:00 - Success: an earlier run\r\n";
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  rlimit tight = old;
  tight.rlim_cur = 200;  // room for the reason on standard error, not for the log
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
  const ProgramResult r = run({"-q", "-o", out().string(), sample("b1.bmp")});
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Cannot create file " + (out() / "histogram_for_b1.bmp").string() +
                       " (File too large)\n");
  EXPECT_EQ(outputFiles(), std::set<std::string>{});
}

// On a disk that is already full, the run still leaves its own log, in the room of the
// previous one: a small file system of its own, filled to the last byte.
TEST_F(Cli, FreshLogOnAFullDisk) {
  const fs::path disk = m_root / "disk";
  fs::create_directories(disk);
  if (::geteuid() != 0 ||
      std::system(
          ("mount -t tmpfs -o size=256k tmpfs '" + disk.string() + "' 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "no tmpfs of our own can be mounted here";
  struct Unmount {
    std::string at;
    ~Unmount() { std::system(("umount '" + at + "'").c_str()); }
  } unmount{disk.string()};
  const fs::path folder = disk / "out";
  fs::create_directories(folder);
  std::ofstream(folder / "Vandrel.log") << std::string(4000, 'o');
  {
    std::ofstream filler(disk / "filler", std::ios::binary);
    const std::string block(4096, 'f');
    while (filler.write(block.data(), block.size())) filler.flush();
  }
  const ProgramResult r = run({"-q", "-o", folder.string(), sample("b1.bmp")});
  EXPECT_EQ(r.status, 1);
  const std::string reason = "Cannot create file " + (folder / "histogram_for_b1.bmp").string() +
                             " (No space left on device)";
  EXPECT_EQ(r.err, reason + "\n");
  const std::string log = fileText(folder / "Vandrel.log");
  EXPECT_EQ(log.find('o' + std::string(10, 'o')), std::string::npos);
  const auto logged = messages(lines(log, "\r\n"));
  ASSERT_FALSE(logged.empty()) << log;
  EXPECT_EQ(logged.back(), "Error: " + reason);
}

}  // namespace
}  // namespace vandrel
