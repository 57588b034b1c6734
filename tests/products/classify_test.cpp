#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "products/classify_detail.h"
#include "products/products.h"
#include "scene.h"

namespace vandrel {
namespace {

using test::makeLayers;
using test::randomLayers;

// The numbering by first occurrence exactly as written down for the product: pack the keys,
// then for each pixel with a key left, give every pixel from there on with the same key the
// next class number and consume the key. Quadratic; small scenes only.
struct Reference {
  std::vector<std::int32_t> classMap;
  std::int32_t count = 0;
};
Reference referenceScan(const LS_layers8& layers) {
  const std::size_t n = layers[0].Pixels.size();
  std::vector<std::uint64_t> key(n);
  for (std::size_t k = 0; k < n; ++k) {
    std::uint64_t v = 0;
    for (int j = 0; j < layers.size(); ++j) v = v * 256 + layers[j].Pixels[k];
    key[k] = v;
  }
  Reference r;
  r.classMap.assign(n, 0);
  for (std::size_t k = 0; k < n; ++k) {
    if (key[k] == 0) continue;
    const std::uint64_t p = key[k];
    ++r.count;
    for (std::size_t j = k; j < n; ++j)
      if (key[j] == p) {
        r.classMap[j] = r.count;
        key[j] = 0;
      }
  }
  return r;
}

std::vector<std::int32_t> classMapOf(const Classification& c) {
  return {c.ClassMap.begin(), c.ClassMap.end()};
}

struct WorkedCase {
  const char* name;
  int w, h;
  std::vector<std::vector<std::uint8_t>> bands;
  std::vector<std::int32_t> classMap;
  std::int32_t count;
};

const WorkedCase kWorked[] = {
    // Keys 261, 261, 0, 517.
    {"TwoLayersTwoByTwo", 2, 2, {{1, 1, 0, 2}, {5, 5, 0, 5}}, {1, 1, 0, 2}, 2},
    // Pattern B (7) first occurs at pixel 3, pattern A (9) at pixel 5: B is class 1.
    {"FirstOccurrenceOrder", 8, 1, {{0, 0, 0, 7, 0, 9, 7, 9}}, {0, 0, 0, 1, 0, 2, 1, 2}, 2},
    // All-zero pixels are class 0 however many share them; partly zero pixels are classified.
    {"ZerosAreNoClass", 3, 2, {{0, 0, 0, 4, 0, 0}, {0, 0, 3, 0, 0, 3}}, {0, 0, 1, 2, 0, 1}, 2},
    {"AllBlack", 2, 2, {{0, 0, 0, 0}, {0, 0, 0, 0}}, {0, 0, 0, 0}, 0},
    // The same bytes in another band order are other keys, but the same classes.
    {"ReorderedBands", 2, 2, {{5, 5, 0, 5}, {1, 1, 0, 2}}, {1, 1, 0, 2}, 2},
};

class WorkedExample : public testing::TestWithParam<WorkedCase> {};

TEST_P(WorkedExample, GivesTheClassMapAndCount) {
  const WorkedCase& c = GetParam();
  const Classification got = ClassifyPatterns(makeLayers(c.w, c.h, c.bands));
  EXPECT_EQ(classMapOf(got), c.classMap);
  EXPECT_EQ(got.count, c.count);
}

INSTANTIATE_TEST_SUITE_P(Classify, WorkedExample, testing::ValuesIn(kWorked),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PatternKey, PacksLayerZeroIntoTheHighestUsedByte) {
  const LS_layers8 set = makeLayers(2, 2, {{1, 1, 0, 2}, {5, 5, 0, 5}});
  EXPECT_EQ(PatternKey(set, 0), 261u);
  EXPECT_EQ(PatternKey(set, 2), 0u);
  EXPECT_EQ(PatternKey(set, 3), 517u);
}

TEST(Classify, OneLayerGivesOneClassPerNonZeroValue) {
  std::vector<std::uint8_t> band(64 * 64);
  for (std::size_t k = 0; k < band.size(); ++k) band[k] = static_cast<std::uint8_t>(k * 37 % 256);
  const Classification got = ClassifyPatterns(makeLayers(64, 64, {band}));
  EXPECT_EQ(got.count, 255);
  EXPECT_EQ(*std::max_element(got.ClassMap.begin(), got.ClassMap.end()), 255);
}

TEST(Classify, ReorderingEqualSizedBandsKeepsClasses) {
  LS_layers8 set = randomLayers(5, 40, 30, 3, 0.3, 11);
  LS_layers8 reordered;
  reordered.setLength(5);
  const int order[] = {3, 0, 4, 2, 1};
  for (int j = 0; j < 5; ++j) reordered[j] = set[order[j]];
  const Classification a = ClassifyPatterns(set);
  const Classification b = ClassifyPatterns(reordered);
  EXPECT_EQ(classMapOf(a), classMapOf(b));
  EXPECT_EQ(a.count, b.count);
}

// The hash-table pass against the scan above: few patterns (many repeats and all-zero
// pixels), a middle range, and every pixel a pattern of its own (seven random bands).
struct RandomCase {
  const char* name;
  int bands, w, h, maxValue;
  double zeroShare;
  unsigned seed;
};
const RandomCase kRandom[] = {
    {"FewPatternsManyZeros", 3, 61, 47, 1, 0.6, 1},
    {"FewPatternsOneBand", 1, 257, 3, 4, 0.1, 2},
    {"HundredsOfPatterns", 4, 90, 70, 4, 0.2, 3},
    {"ThousandsOfPatterns", 2, 128, 128, 255, 0.05, 4},
    {"EveryPixelItsOwn", 7, 150, 101, 255, 0.0, 5},
    {"SevenBandsSomeZero", 7, 99, 99, 2, 0.5, 6},
    {"SinglePixel", 7, 1, 1, 255, 0.0, 7},
};

void PrintTo(const RandomCase& c, std::ostream* os) { *os << c.name; }

// Each way of numbering: one table, or two workers sharing the keys, with tables sized from
// the pixel count and with tables that start far too small and grow many times.
struct Way {
  const char* name;
  detail::ClassifyTuning tuning;
};
void PrintTo(const Way& w, std::ostream* os) { *os << w.name; }
const Way kWays[] = {{"OneTable", {0, false}},
                     {"OneGrowingTable", {1, false}},
                     {"TwoWorkers", {0, true}},
                     {"TwoWorkersGrowingTables", {1, true}}};

class AgainstScan : public testing::TestWithParam<std::tuple<RandomCase, Way>> {};

TEST_P(AgainstScan, SameClassesAsTheFirstOccurrenceScan) {
  const auto& [c, way] = GetParam();
  const LS_layers8 set = randomLayers(c.bands, c.w, c.h, c.maxValue, c.zeroShare, c.seed);
  const Reference want = referenceScan(set);
  const Classification got = detail::classifyPatterns(set, {}, way.tuning);
  EXPECT_EQ(got.count, want.count);
  EXPECT_EQ(classMapOf(got), want.classMap);
}

std::string caseName(const testing::TestParamInfo<std::tuple<RandomCase, Way>>& info) {
  return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
}
INSTANTIATE_TEST_SUITE_P(Classify, AgainstScan,
                         testing::Combine(testing::ValuesIn(kRandom), testing::ValuesIn(kWays)),
                         caseName);

// Keys all of one parity go to one of the two workers; the other has none. Band 0 holds
// bytes with an even number of set bits, band 1 bytes with an even, then an odd number.
TEST(Classify, TwoWorkersWithAllKeysOnOneSide) {
  const std::vector<std::uint8_t> even = {0, 3, 5, 6, 9, 10, 12, 17, 18, 20, 24, 255};
  const std::vector<std::uint8_t> odd = {1, 2, 4, 7, 8, 11, 13, 14, 16, 19, 21, 254};
  for (const auto* second : {&even, &odd}) {
    std::vector<std::vector<std::uint8_t>> bands(2, std::vector<std::uint8_t>(97 * 83));
    for (std::size_t k = 0; k < bands[0].size(); ++k) {
      bands[0][k] = even[k * 7 % 12];
      bands[1][k] = (*second)[k * k % 11];
    }
    const LS_layers8 set = makeLayers(97, 83, bands);
    const Reference want = referenceScan(set);
    const Classification got = detail::classifyPatterns(set, {}, {1, true});
    EXPECT_GT(want.count, 50);
    EXPECT_EQ(got.count, want.count);
    EXPECT_EQ(classMapOf(got), want.classMap);
  }
}

// On a scene of more than a million pixels both ways give the same map; the small scenes
// above check them against the scan, this one the merging of long runs of numbers.
TEST(Classify, TwoWorkersMatchOneTableOnABigScene) {
  const LS_layers8 set = randomLayers(4, 1201, 1001, 60, 0.02, 10);
  const Classification one = detail::classifyPatterns(set, {}, {0, false});
  const Classification two = detail::classifyPatterns(set, {}, {0, true});
  EXPECT_GT(one.count, 500000);
  EXPECT_EQ(two.count, one.count);
  EXPECT_TRUE(std::equal(one.ClassMap.begin(), one.ClassMap.end(), two.ClassMap.begin()));
}

// The estimate that sizes the table on big scenes, on 1,500,000 pixels: nearly every pixel a
// pattern of its own, and three bands of 16 values (at most 4,095 patterns).
TEST(Classify, EstimatesThePatternCountClosely) {
  for (const auto& [maxValue, bands] : {std::pair{255, 7}, std::pair{15, 3}}) {
    const LS_layers8 set = randomLayers(bands, 1500, 1000, maxValue, 0.05, 8);
    const double count = ClassifyPatterns(set).count;
    EXPECT_NEAR(static_cast<double>(detail::estimatedPatterns(set)) / count, 1.0, 0.03) << count;
  }
}

TEST(Classify, ReportsProgressUpToTheWholeScene) {
  const LS_layers8 set = randomLayers(2, 1500, 1000, 255, 0.1, 9);
  std::vector<std::int64_t> done;
  ClassifyPatterns(set, [&](std::int64_t d, std::int64_t total) {
    EXPECT_EQ(total, 1500000);
    done.push_back(d);
  });
  ASSERT_GE(done.size(), 2u);
  EXPECT_TRUE(std::is_sorted(done.begin(), done.end()));
  EXPECT_EQ(done.back(), 1500000);
}

// The last step of the two workers, writing every pixel's number, asks too: a report that
// throws there (a Cancel) ends the classification.
TEST(Classify, TwoWorkersHearAStopWhileWritingTheNumbers) {
  const LS_layers8 set = randomLayers(4, 1201, 1001, 60, 0.02, 10);
  const std::int64_t last = std::int64_t{1201} * 1001 * 9 / 10;
  struct Stop {};
  int lastAsked = 0;
  EXPECT_THROW(detail::classifyPatterns(
                   set,
                   [&](std::int64_t done, std::int64_t) {
                     if (done == last && ++lastAsked == 2) throw Stop{};
                   },
                   {0, true}),
               Stop);
  EXPECT_EQ(lastAsked, 2);
}

struct RefusedSet {
  const char* name;
  LS_layers8 set;
  std::string message;
};

TEST(Classify, RefusesSetsItCannotReadSafely) {
  LS_layers8 eight = randomLayers(8, 2, 2, 9, 0, 1);
  LS_layers8 unequal = makeLayers(3, 2, {{1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}});
  unequal[1].Width = 2;
  unequal[1].Height = 3;
  LS_layers8 short_ = makeLayers(3, 2, {{1, 2, 3, 4, 5, 6}, {1, 2, 3}});
  const RefusedSet cases[] = {
      {"empty", LS_layers8(), "No bands are loaded."},
      {"eight", eight, "At most 7 bands can be classified, not 8."},
      {"unequal", unequal,
       "The bands differ in size: b1.bmp is 3 x 2 pixels, b2.bmp is 2 x 3 pixels."},
      {"short", short_, "The band b2.bmp does not hold 3 x 2 pixels."},
  };
  for (const RefusedSet& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(classificationRefusal(c.set).value_or(""), c.message);
    try {
      ClassifyPatterns(c.set);
      ADD_FAILURE() << "not refused";
    } catch (const EProductRefused& e) {
      EXPECT_EQ(e.what(), c.message);
    }
  }
}

}  // namespace
}  // namespace vandrel
