// The order of the class table's rows: against a stable comparison sort of the same keys, for
// keys like those of every column (pixel counts, packed level ranges, means), both ways.
#include "products/class_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <string>

namespace vandrel {
namespace {

struct OrderCase {
  std::string name;
  std::size_t classes;
  // Key of class c from a random source.
  std::function<double(std::mt19937&, std::size_t)> key;
};

// The reference: classes 1 ... n stably sorted by key, the way the table always sorted.
std::vector<std::int32_t> reference(const std::vector<double>& keys, bool descending) {
  std::vector<std::int32_t> order(keys.size() - 1);
  std::iota(order.begin(), order.end(), 1);
  const auto k = [&](std::int32_t c) {
    const double v = keys[static_cast<std::size_t>(c)];
    return std::isnan(v) ? -HUGE_VAL : v;
  };
  std::stable_sort(order.begin(), order.end(), [&](std::int32_t a, std::int32_t b) {
    return descending ? k(a) > k(b) : k(a) < k(b);
  });
  return order;
}

class ClassOrderTest : public testing::TestWithParam<OrderCase> {};

TEST_P(ClassOrderTest, EqualsAStableSortBothWays) {
  const OrderCase& c = GetParam();
  std::mt19937 random(7);
  std::vector<double> keys(c.classes + 1, 12345.0);  // key 0 is never read
  for (std::size_t i = 1; i <= c.classes; ++i) keys[i] = c.key(random, i);
  for (const bool descending : {false, true}) {
    SCOPED_TRACE(descending ? "descending" : "ascending");
    EXPECT_EQ(classOrder(keys, descending), reference(keys, descending));
  }
}

const OrderCase kCases[] = {
    {"NoClasses", 0, {}},
    {"OneClass", 1, [](std::mt19937&, std::size_t) { return 4.0; }},
    {"AllEqual", 1000, [](std::mt19937&, std::size_t) { return 3.0; }},
    // Pixel counts: mostly 1 and 2, a few large ones.
    {"PixelCounts", 200000,
     [](std::mt19937& r, std::size_t) {
       const auto u = std::uniform_int_distribution<int>(0, 999)(r);
       return u < 700 ? 1.0 : u < 950 ? 2.0 : static_cast<double>(r() % 100000);
     }},
    // Level ranges packed as lowest x 256 + highest.
    {"LevelRanges", 100000,
     [](std::mt19937& r, std::size_t) {
       const int lo = static_cast<int>(r() % 256), hi = lo + static_cast<int>(r() % (256 - lo));
       return lo * 256.0 + hi;
     }},
    // Shares of the valid pixels: fractions within a span far below 1.
    {"SharesBelowOne", 100000,
     [](std::mt19937& r, std::size_t) { return 100.0 * (1 + r() % 5000) / 36000000.0; }},
    // Means with ties, negative values and one far outlier that squeezes the rest together.
    {"MeansWithAnOutlier", 100000,
     [](std::mt19937& r, std::size_t c) {
       if (c == 77) return 1e300;
       return std::round(std::normal_distribution<double>(0, 1000)(r) * 4) / 4;
     }},
    {"NaNAndInfinities", 5000,
     [](std::mt19937& r, std::size_t) {
       switch (r() % 10) {
         case 0:
           return std::nan("");
         case 1:
           return HUGE_VAL;
         case 2:
           return -HUGE_VAL;
         default:
           return static_cast<double>(r() % 50) / 3;
       }
     }},
    {"SignedZeros", 1000,
     [](std::mt19937& r, std::size_t) { return r() % 2 ? -0.0 : 0.0 + (r() % 3); }},
};

INSTANTIATE_TEST_SUITE_P(Keys, ClassOrderTest, testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.name; });

TEST(ClassOrder, TheCheckStopsTheSort) {
  std::vector<double> keys(300001);
  for (std::size_t c = 1; c < keys.size(); ++c) keys[c] = static_cast<double>((c * 7919) % 1000);
  int calls = 0;
  struct Stop {};
  EXPECT_THROW(classOrder(keys, false,
                          [&calls] {
                            if (++calls == 3) throw Stop{};
                          }),
               Stop);
  EXPECT_EQ(calls, 3);
}

}  // namespace
}  // namespace vandrel
