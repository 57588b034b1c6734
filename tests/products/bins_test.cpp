#include "products/bins.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "products/pipeline.h"
#include "scene.h"

namespace vandrel {
namespace {

using test::makeLayers;

// One band's levels and the bins they must fall in.
struct BinCase {
  const char* name;
  std::string binning;
  std::vector<std::uint8_t> levels;
  std::vector<std::uint8_t> bins;
  std::string log;
};

const BinCase kBinCases[] = {
    // Equal intervals: 1..64, 65..128, 129..192, 193..255; level 0 stays 0.
    {"EqualFour",
     "4",
     {0, 1, 64, 65, 128, 129, 192, 193, 255},
     {0, 1, 1, 2, 2, 3, 3, 4, 4},
     "b1.bmp: 4 bins: 1..64, 65..128, 129..192, 193..255"},
    {"EqualTwo", "2", {0, 1, 128, 129, 255}, {0, 1, 1, 2, 2}, "b1.bmp: 2 bins: 1..128, 129..255"},
    {"EveryLevelItsOwnBin", "255", {0, 1, 2, 254, 255}, {0, 1, 2, 254, 255}, ""},
    // Eight valid pixels in four shares of two: 10 10 | 20 20 | 30 31 | 40 40; fill ignored.
    {"QuantileEqualShares",
     "4:quantile",
     {0, 10, 20, 30, 40, 10, 20, 31, 40, 0},
     {0, 1, 2, 3, 4, 1, 2, 3, 4, 0},
     "b1.bmp: 4 bins: 1..19, 20..29, 30..39, 40..255"},
    // Level 5 holds six of eight pixels: it cannot be split, so it fills three shares, and
    // the bins stay numbered without gaps.
    {"QuantileTiesMerge",
     "4:quantile",
     {5, 5, 5, 5, 5, 5, 9, 200},
     {1, 1, 1, 1, 1, 1, 2, 2},
     "b1.bmp: 2 bins: 1..8, 9..255"},
};

class Bins : public testing::TestWithParam<BinCase> {};

TEST_P(Bins, LevelsFallInTheirBins) {
  const BinCase& c = GetParam();
  const std::optional<Binning> binning = parseBinning(c.binning);
  ASSERT_TRUE(binning);
  const LS_layers8 layers = makeLayers(static_cast<int>(c.levels.size()), 1, {c.levels});
  const BinnedLayers binned = binnedLayers(layers, *binning);
  EXPECT_EQ(binned.layers[0].Pixels, c.bins);
  if (!c.log.empty()) {
    EXPECT_EQ(binned.log.at(0), c.log);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Bins, testing::ValuesIn(kBinCases),
                         [](const auto& info) { return std::string(info.param.name); });

// On a scene of over a million pixels (two threads, several bytes at a time, a tail), in two
// bands, every pixel becomes its band's bin, for few bins and many, equal and quantile.
TEST(Bins, LargeBandsTakeTheirLookup) {
  constexpr int kW = 1049, kH = 1000;  // 1,049,000 pixels: not a multiple of 16
  std::vector<std::vector<std::uint8_t>> data(2, std::vector<std::uint8_t>(kW * kH));
  std::uint32_t state = 12345;
  for (auto& band : data)
    for (auto& v : band) {
      state = state * 1664525u + 1013904223u;
      v = static_cast<std::uint8_t>(state >> 24);
    }
  const LS_layers8 layers = makeLayers(kW, kH, data);
  for (const char* text :
       {"2", "8", "16", "17", "255", "3:quantile", "16:quantile", "40:quantile"}) {
    const Binning binning = *parseBinning(text);
    const BinnedLayers binned = binnedLayers(layers, binning);
    for (int j = 0; j < 2; ++j) {
      const BinLookup lookup = binLookup(layers[j].Pixels, binning);
      std::vector<std::uint8_t> expected(data[j].size());
      for (std::size_t k = 0; k < expected.size(); ++k) expected[k] = lookup[data[j][k]];
      ASSERT_EQ(binned.layers[j].Pixels, expected) << text << ", band " << j;
    }
  }
}

TEST(Bins, EqualBinsFollowTheFormulaAndKeepOrder) {
  for (int n : {2, 3, 7, 100, 255}) {
    const BinLookup lookup = equalBins(n);
    EXPECT_EQ(lookup[0], 0);
    for (int l = 1; l < 256; ++l) EXPECT_EQ(lookup[l], 1 + (l - 1) * n / 255) << n << " " << l;
    EXPECT_EQ(lookup[255], n);
  }
}

TEST(Bins, ParsingTakesTwoTo255AndOnlyQuantile) {
  EXPECT_EQ(parseBinning("2")->count, 2);
  EXPECT_TRUE(parseBinning("255:quantile")->quantile);
  for (const char* bad : {"1", "256", "300", "0", "-4", "4:median", "4:", "x", "", "4 ", "4.5"})
    EXPECT_FALSE(parseBinning(bad)) << bad;
}

// The classification numbers the binned patterns by first occurrence: levels 3 and 60 share
// bin 1 of four, so the first two pixels are one class; all-fill pixels stay class 0.
TEST(Bins, ClassesNumberBinnedPatternsByFirstOccurrence) {
  struct Host final : PipelineHost {
    void debugview(const std::string& line) override { log.push_back(line); }
    std::vector<std::string> log;
  } host;
  Pipeline pipeline(host);
  const LS_layers8 layers = makeLayers(6, 1, {{0, 200, 3, 60, 0, 130}, {0, 10, 250, 200, 9, 10}});
  const auto classes = pipeline.classify(layers, {0, 1, 0}, Binning{4, false});
  ASSERT_TRUE(classes);
  EXPECT_EQ(std::vector<std::int32_t>(classes->ClassMap.begin(), classes->ClassMap.end()),
            (std::vector<std::int32_t>{0, 1, 2, 2, 3, 4}));
  EXPECT_EQ(classes->count, 4);
  EXPECT_EQ(layers[0].Pixels[2], 3) << "the bands themselves stay unbinned";
  const std::vector<std::string> bins(host.log.end() - 2, host.log.end());
  EXPECT_EQ(bins, (std::vector<std::string>{"b1.bmp: 4 bins: 1..64, 65..128, 129..192, 193..255",
                                            "b2.bmp: 4 bins: 1..64, 65..128, 129..192, 193..255"}));
}

}  // namespace
}  // namespace vandrel
