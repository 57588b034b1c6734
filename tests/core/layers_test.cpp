/*
 * Checks LoadLayers, which reads 8-bit BMP bands into an LS_layers8 and publishes the result in
 * the shared LoadedLayers only if every band loads. The limit is seven paths, refused before any
 * file is opened. A band that is all zero aborts the load with a message box, and a band that
 * cannot be read throws. Each band costs one UI event round. For each band the loader stores
 * Total, the sum of its pixel values, and a histogram of value-weighted shares scaled so its
 * largest bin is 1. The fixture swaps in a recording UI and resets LoadedLayers around each test.
 */
#include "core/layers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/core_ui.h"
#include "core/errors.h"

namespace vandrel {
namespace {

namespace fs = std::filesystem;

// Records every box and event round; optionally runs something inside the event round.
class RecordingUi final : public CoreUi {
 public:
  // Recording "caption: text" lets a test compare the caption and the message in one string.
  void messageBox(const std::string& text, const std::string& caption) override {
    boxes.push_back(caption + ": " + text);
  }
  void processPendingEvents() override {
    ++eventRounds;
    if (onEvents) {
      // The callback is moved out and cleared before it runs, so a nested load that starts its own
      // event rounds does not run it again.
      auto once = std::move(onEvents);
      onEvents = nullptr;
      once();
    }
  }
  std::vector<std::string> boxes;
  int eventRounds = 0;
  std::function<void()> onEvents;
};

// An 8-bit BMP with a grey colour table, rows stored bottom-up, built byte by byte so that
// these tests do not depend on the writer.
std::vector<std::uint8_t> greyBmp(int w, int h, const std::vector<std::uint8_t>& topDownPixels) {
  // Rows are padded to a multiple of 4 bytes: w = 9 gives 12, and w = 2 gives 4.
  const int stride = (w + 3) & ~3;
  // The 14-byte file header, the 40-byte info header, and 256 colour entries of 4 bytes each.
  const std::uint32_t offset = 14 + 40 + 1024;
  const std::uint32_t size = offset + static_cast<std::uint32_t>(stride * h);
  std::vector<std::uint8_t> f;
  auto u16 = [&](std::uint32_t v) {
    f.push_back(v & 0xFF);
    f.push_back((v >> 8) & 0xFF);
  };
  auto u32 = [&](std::uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  };
  f.push_back('B');
  f.push_back('M');
  u32(size);
  u32(0);
  u32(offset);
  u32(40);
  u32(static_cast<std::uint32_t>(w));
  u32(static_cast<std::uint32_t>(h));
  u16(1);
  u16(8);
  // These six zeros are the info header's compression, image size, two resolutions, colours used
  // and important colours.
  for (int i = 0; i < 6; ++i) u32(0);
  // Entry i is grey level i, so each pixel byte is its own grey value.
  for (int i = 0; i < 256; ++i) {
    f.push_back(i);
    f.push_back(i);
    f.push_back(i);
    f.push_back(0);
  }
  // Rows go into the file from the bottom up, while topDownPixels is indexed y * w + x from the
  // top row.
  for (int y = h - 1; y >= 0; --y) {
    for (int x = 0; x < w; ++x) f.push_back(topDownPixels[static_cast<std::size_t>(y * w + x)]);
    for (int x = w; x < stride; ++x) f.push_back(0);
  }
  return f;
}

class LoadLayersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder name includes the test's name, so each test writes into a folder of its own.
    dir = fs::temp_directory_path() /
          ("vandrel_layers_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
           "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
    // setCoreUi returns the UI it replaces, and TearDown puts it back. LoadedLayers is emptied on
    // both sides of every test.
    previousUi = setCoreUi(&ui);
    LoadedLayers = LS_layers8();
  }
  void TearDown() override {
    setCoreUi(previousUi);
    LoadedLayers = LS_layers8();
    fs::remove_all(dir);
  }
  std::string write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const fs::path p = dir / name;
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return p.string();
  }
  std::string missing(const std::string& name) { return (dir / name).string(); }
  // Publishes a known one-band set so that tests can see it stay in place.
  void publishPrevious() {
    // Loads one 1 x 1 band so that LoadedLayers holds a known set, then zeroes the event count so
    // this load is not counted.
    LS_layers8 set;
    ASSERT_TRUE(LoadLayers({write("prev.bmp", greyBmp(1, 1, {9}))}, set));
    previous = LoadedLayers;
    ui.eventRounds = 0;
  }

  fs::path dir;
  RecordingUi ui;
  CoreUi* previousUi = nullptr;
  LS_layers8 previous;
};

// Seven bands load with one event round each. With eight paths the call returns false and shows
// one box, and no event round runs. The set is sized to 8 with empty records, and the published
// set is unchanged. Since opening a missing path throws, the lack of a throw shows the count is
// checked first.
TEST_F(LoadLayersTest, SevenPathsLoadAndEightAreRefusedBeforeAnyFileIsOpened) {
  publishPrevious();
  const std::string band = write("b.bmp", greyBmp(2, 1, {1, 2}));
  LS_layers8 seven;
  EXPECT_TRUE(LoadLayers(std::vector<std::string>(7, band), seven));
  EXPECT_EQ(LoadedLayers.size(), 7);
  EXPECT_EQ(ui.eventRounds, 7);

  LoadedLayers = previous;
  ui.eventRounds = 0;
  LS_layers8 eight;
  // None of these files exists: opening one would throw.
  EXPECT_FALSE(LoadLayers(std::vector<std::string>(8, missing("none.bmp")), eight));
  EXPECT_EQ(ui.boxes,
            std::vector<std::string>{
                "Error: Sorry, the number of pictures exceeds 7. Correct it and try again."});
  EXPECT_EQ(ui.eventRounds, 0);
  EXPECT_EQ(eight.size(), 8);
  EXPECT_TRUE(eight[7].FileName.empty());
  EXPECT_TRUE(LoadedLayers.sameSetAs(previous));
}

// An empty list succeeds and publishes the empty set in place of the previous one.
TEST_F(LoadLayersTest, EmptyListCompletesWithAnEmptySet) {
  publishPrevious();
  LS_layers8 set;
  EXPECT_TRUE(LoadLayers({}, set));
  EXPECT_TRUE(LoadedLayers.empty());
  EXPECT_TRUE(ui.boxes.empty());
}

// The good band's pixels sum to 1, which keeps it from counting as black. The black band is fully
// read into set[1] before the load stops. The third path is missing, so its empty record shows it
// was never opened.
TEST_F(LoadLayersTest, BlackBandStopsTheLoadAndLaterFilesAreNotOpened) {
  publishPrevious();
  const std::string good = write("good.bmp", greyBmp(2, 2, {0, 0, 0, 1}));
  const std::string black = write("black.bmp", greyBmp(3, 1, {0, 0, 0}));
  LS_layers8 set;
  EXPECT_FALSE(LoadLayers({good, black, missing("third.bmp")}, set));
  EXPECT_EQ(ui.boxes, std::vector<std::string>{
                          "Operation aborted: The picture (black.bmp) seems to be black!"});
  EXPECT_TRUE(LoadedLayers.sameSetAs(previous));
  ASSERT_EQ(set.size(), 3);
  EXPECT_EQ(set[0].Total, 1);  // the single non-zero pixel is enough
  EXPECT_EQ(set[1].FileName, "black.bmp");
  EXPECT_EQ(set[1].Width, 3);
  EXPECT_EQ(set[1].Pixels.size(), 3u);
  EXPECT_TRUE(set[2].FileName.empty());
}

// A zero-length file gives the black message, not a read error.
TEST_F(LoadLayersTest, ZeroLengthFileIsReportedAsBlack) {
  LS_layers8 set;
  EXPECT_FALSE(LoadLayers({write("empty.bmp", {})}, set));
  EXPECT_EQ(ui.boxes, std::vector<std::string>{
                          "Operation aborted: The picture (empty.bmp) seems to be black!"});
}

// The wrong signature throws after the first band was read. The second record stays empty, and the
// published set is untouched.
TEST_F(LoadLayersTest, UnreadableBandThrowsAndLeavesTheCurrentSet) {
  publishPrevious();
  const std::string good = write("good.bmp", greyBmp(1, 1, {5}));
  const std::string bad = write("bad.bmp", {'X', 'Y', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  LS_layers8 set;
  EXPECT_THROW(LoadLayers({good, bad, good}, set), EInvalidGraphic);
  EXPECT_TRUE(LoadedLayers.sameSetAs(previous));
  EXPECT_EQ(set[0].FileName, "good.bmp");
  EXPECT_TRUE(set[1].FileName.empty());
  EXPECT_TRUE(set[1].Pixels.empty());

  // A missing file throws EFOpenError. what() names the path, and detailed() adds the system's
  // reason in parentheses.
  try {
    LoadLayers({missing("gone.bmp")}, set);
    FAIL() << "a missing file must throw";
  } catch (const EFOpenError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot open file " + missing("gone.bmp"));
    EXPECT_EQ(e.detailed(),
              "Cannot open file " + missing("gone.bmp") + " (No such file or directory)");
  }
}

// The reader's own texts stay the message; the detailed text tells which band it was.
TEST_F(LoadLayersTest, UnreadableBandIsNamedInTheDetailedText) {
  // A 4-byte file gives the reader's "Stream read error", and a wrong signature gives "Bitmap
  // image is not valid". detailed() adds ": " and the band's path to that message.
  const std::string good = write("good.bmp", greyBmp(1, 1, {5}));
  const std::string cut = write("cut.bmp", {'B', 'M', 0, 0});
  const std::string bad = write("bad.bmp", {'X', 'Y', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  for (const auto& [band, message] :
       {std::pair{cut, "Stream read error"}, std::pair{bad, "Bitmap image is not valid"}}) {
    LS_layers8 set;
    try {
      LoadLayers({good, band}, set);
      ADD_FAILURE() << band << " was read";
    } catch (const EBitmapError& e) {
      EXPECT_STREQ(e.what(), message);
      EXPECT_EQ(e.detailed(), std::string(message) + ": " + band);
    }
  }
}

// Total = 100 + 100 + 200 + 0 = 400. Bin 100 holds 2 * 100 / 400 = 0.5, and bin 200 holds 200 /
// 400 = 0.5. The peak is 0.5, so both bins scale to 1.0, and bin 0 stays 0. sameSetAs shows
// LoadedLayers is the caller's set itself.
TEST_F(LoadLayersTest, HistogramIsIntensityWeightedAndPeakNormalised) {
  LS_layers8 set;
  ASSERT_TRUE(LoadLayers({write("h.bmp", greyBmp(4, 1, {100, 100, 200, 0}))}, set));
  const TPrepBMP8& layer = LoadedLayers[0];
  EXPECT_TRUE(LoadedLayers.sameSetAs(set));
  EXPECT_EQ(layer.Total, 400);
  EXPECT_EQ(layer.Peak, 0.5L);
  for (int v = 0; v < 256; ++v)
    EXPECT_EQ(layer.Histogram[v], (v == 100 || v == 200) ? 1.0 : 0.0) << "bin " << v;
  EXPECT_EQ((std::vector<std::uint8_t>{100, 100, 200, 0}), layer.Pixels);
}

TEST_F(LoadLayersTest, PeakBinIsExactlyOneAndSharesFollowTheExactDivision) {
  // Bins 1 x 3 = 3 and 7 x 1 = 7 of a total of 10: shares 0.3 and 0.7, the peak 0.7.
  LS_layers8 set;
  ASSERT_TRUE(LoadLayers({write("p.bmp", greyBmp(2, 2, {1, 1, 1, 7}))}, set));
  const TPrepBMP8& layer = LoadedLayers[0];
  // The expected values repeat the loader's arithmetic step by step: long double division,
  // rounding to double, then division by the long double peak. This is what lets the comparison
  // use exact equality.
  const double share1 = static_cast<double>(3.0L / 10.0L);
  const double share7 = static_cast<double>(7.0L / 10.0L);
  EXPECT_EQ(layer.Peak, static_cast<long double>(share7));
  EXPECT_EQ(layer.Histogram[7], 1.0);
  EXPECT_EQ(layer.Histogram[1], static_cast<double>(static_cast<long double>(share1) / share7));
  EXPECT_EQ(layer.Histogram[0], 0.0);
}

TEST_F(LoadLayersTest, HistogramCountsEveryPixelOfALargerBand) {
  // 27 pixels of the values 1 to 27, each once: bins 1 to 27 all filled, the rest empty.
  std::vector<std::uint8_t> pixels;
  // Total = 1 + 2 + ... + 27 = 27 * 28 / 2 = 378. Bin 27 has the largest share, so it scales to
  // 1.0.
  for (int v = 1; v <= 27; ++v) pixels.push_back(static_cast<std::uint8_t>(v));
  LS_layers8 set;
  ASSERT_TRUE(LoadLayers({write("l.bmp", greyBmp(9, 3, pixels))}, set));
  EXPECT_EQ(set[0].Total, 378);
  EXPECT_EQ(set[0].Histogram[27], 1.0);
  for (int v = 0; v < 256; ++v)
    EXPECT_EQ(set[0].Histogram[v] > 0, v >= 1 && v <= 27) << "bin " << v;
}

TEST_F(LoadLayersTest, HistogramOfABandLargeEnoughToBeCountedInParts) {
  // 4096 x 2048 pixels of the values 1, 2, 3, 1, 2, 3, ...: 2796203 ones and twos and
  // 2796202 threes.
  std::vector<std::uint8_t> pixels(4096 * 2048);
  // There are 8388608 = 3 * 2796202 + 2 pixels, so indexes with remainders 0 and 1 (values 1 and
  // 2) occur 2796203 times, and value 3 occurs 2796202 times.
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(1 + i % 3);
  LS_layers8 set;
  ASSERT_TRUE(LoadLayers({write("big.bmp", greyBmp(4096, 2048, pixels))}, set));
  // 2796203 + 5592406 + 8388606 = 16777215. Bin 3 has the largest weighted share, so it is the
  // peak.
  EXPECT_EQ(set[0].Total, 2796203 * 1 + 2796203 * 2 + 2796202 * 3);
  EXPECT_EQ(set[0].Histogram[3], 1.0);
  const double share1 = static_cast<double>(2796203.0L / 16777215.0L);
  EXPECT_EQ(set[0].Histogram[1], static_cast<double>(share1 / set[0].Peak));
}

// The second band's histogram and Total match a load of that band alone, so no counts carry over
// from the band before it.
TEST_F(LoadLayersTest, EachBandsHistogramCountsThatBandAlone) {
  const std::string a = write("a.bmp", greyBmp(3, 1, {10, 20, 30}));
  const std::string b = write("b.bmp", greyBmp(3, 1, {40, 40, 50}));
  LS_layers8 both, alone;
  ASSERT_TRUE(LoadLayers({a, b}, both));
  ASSERT_TRUE(LoadLayers({b}, alone));
  EXPECT_EQ(both[1].Histogram, alone[0].Histogram);
  EXPECT_EQ(both[1].Total, alone[0].Total);
}

// The nested load runs inside the outer load's first event round and publishes {b} first. The
// outer load then finishes and publishes its own set over it. Its second band is still a.bmp, even
// though BandFiles was refilled in the meantime.
TEST_F(LoadLayersTest, NestedLoadFromTheEventRoundIsOverriddenByTheInterruptedOne) {
  const std::string a = write("a.bmp", greyBmp(1, 1, {1}));
  const std::string b = write("b.bmp", greyBmp(1, 1, {2}));
  LS_layers8 nested;
  ui.onEvents = [&] {
    BandFiles = {b};  // a nested command refills the path list
    EXPECT_TRUE(LoadLayers(BandFiles, nested));
  };
  BandFiles = {a, a};
  LS_layers8 outer;
  ASSERT_TRUE(LoadLayers(BandFiles, outer));
  EXPECT_TRUE(LoadedLayers.sameSetAs(outer));
  ASSERT_EQ(LoadedLayers.size(), 2);
  EXPECT_EQ(LoadedLayers[1].FileName, "a.bmp");
  EXPECT_EQ(nested[0].FileName, "b.bmp");
}

// VANDREL_SAMPLES is a build-time path to the sample folder. Each of the six bands is 349 x 352,
// and the largest histogram bin is 1.0.
TEST_F(LoadLayersTest, SampleSceneLoads) {
  std::vector<std::string> paths;
  for (const char* name : {"b1.bmp", "b2.bmp", "b3.bmp", "b4.bmp", "b5.bmp", "b7.bmp"})
    paths.push_back(std::string(VANDREL_SAMPLES) + "/" + name);
  LS_layers8 set;
  ASSERT_TRUE(LoadLayers(paths, set));
  ASSERT_EQ(LoadedLayers.size(), 6);
  for (const TPrepBMP8& layer : LoadedLayers) {
    EXPECT_EQ(layer.Width, 349);
    EXPECT_EQ(layer.Height, 352);
    EXPECT_EQ(layer.Pixels.size(), 349u * 352u);
    EXPECT_EQ(*std::max_element(layer.Histogram.begin(), layer.Histogram.end()), 1.0);
    EXPECT_GT(layer.Peak, 0);
    EXPECT_LE(layer.Peak, 1);
  }
  EXPECT_EQ(LoadedLayers[5].FileName, "b7.bmp");
}

// Both separators count, as well as the colon after a drive letter.
TEST(FileNameOf, TakesWhatFollowsTheLastSeparator) {
  EXPECT_EQ(fileNameOf("C:\\scenes\\tm4.bmp"), "tm4.bmp");
  EXPECT_EQ(fileNameOf("D:tm4.bmp"), "tm4.bmp");
  EXPECT_EQ(fileNameOf("/home/ana/scenes/tm4.bmp"), "tm4.bmp");
  EXPECT_EQ(fileNameOf("tm4.bmp"), "tm4.bmp");
}

// Copying an LS_layers8 shares its records rather than duplicating them: a write through b shows
// in a, and sameSetAs holds for the two.
TEST(LayerSet, CopiesShareTheRecords) {
  LS_layers8 a;
  a.setLength(2);
  LS_layers8 b = a;
  b[1].FileName = "x";
  EXPECT_EQ(a[1].FileName, "x");
  EXPECT_TRUE(a.sameSetAs(b));
  EXPECT_TRUE(LS_layers8().empty());
}

}  // namespace
}  // namespace vandrel
