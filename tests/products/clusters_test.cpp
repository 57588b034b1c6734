#include "products/clusters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "cluster_checks.h"
#include "products/cluster_detail.h"
#include "scene.h"

namespace vandrel {
namespace {

using detail::ClusterPath;
using detail::FixedCentres;
using detail::kCentreScale;

const LS_layers8& sampleScene() {
  static const LS_layers8 layers = [] {
    LS_layers8 set;
    std::vector<std::string> paths;
    for (const char* band : {"b1", "b2", "b3", "b4", "b5", "b7"})
      paths.push_back(std::string(VANDREL_SAMPLES) + "/" + band + ".bmp");
    EXPECT_TRUE(LoadLayers(paths, set));
    return set;
  }();
  return layers;
}

struct SceneCase {
  const char* name;
  int k;
  ClusterPath path;
};

class SampleClusters : public testing::TestWithParam<SceneCase> {};

// Both ways to the clusters meet every promise on the sample scene, and come within 1 % of the
// best of several plain pixel k-means runs.
TEST_P(SampleClusters, AreAFixpointWithTheTableMeansAndAGoodSumOfSquares) {
  const SceneCase& c = GetParam();
  const LS_layers8& layers = sampleScene();
  const Clustering result = detail::clusterLevels(layers, {c.k, 1}, {}, {.path = c.path});
  const double sse = test::checkClustering(layers, result, c.k);
  EXPECT_EQ(result.classes.count, c.k);
  EXPECT_GE(result.iterations, 2);
  EXPECT_LE(result.iterations, 2 * kMaxIterations);  // a start that has not settled goes on
  const double plain = test::bestPlainKMeans(layers, c.k, 3);
  EXPECT_LE(sse, plain * 1.01) << "plain best " << plain;
}

const SceneCase kSampleCases[] = {
    {"K6Patterns", 6, ClusterPath::Patterns},
    {"K12Patterns", 12, ClusterPath::Patterns},
    {"K6CellsThenPixels", 6, ClusterPath::Cells},
    {"K12CellsThenPixels", 12, ClusterPath::Cells},
};
INSTANTIATE_TEST_SUITE_P(Olinda, SampleClusters, testing::ValuesIn(kSampleCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A scene whose few patterns repeat many times, with fill.
LS_layers8 repeatingScene() { return test::randomLayers(3, 97, 61, 6, 0.1, 7); }

// The same iteration from the same centres by a plain loop over the pixels (the exact
// assignment rule, integer sums), for comparison.
detail::Iteration plainIteration(const LS_layers8& layers, FixedCentres centres, int steps) {
  const int k = static_cast<int>(centres.size() / kMaxBands);
  const int nb = layers.size();
  const std::size_t n = layers[0].Pixels.size();
  std::vector<int> label(n, -1);
  detail::Iteration out;
  for (int it = 1; it <= steps; ++it) {
    std::vector<int> next = label;
    std::vector<std::int64_t> sums(static_cast<std::size_t>(k) * kMaxBands, 0), counts(k, 0);
    std::size_t changed = 0, valid = 0;
    for (std::size_t i = 0; i < n; ++i) {
      std::uint8_t levels[kMaxBands] = {};
      bool any = false;
      for (int j = 0; j < nb; ++j) any |= (levels[j] = layers[j].Pixels[i]) != 0;
      if (!any) continue;
      ++valid;
      const int c = detail::nearestCentre(levels, nb, centres);
      changed += label[i] != c;
      next[i] = c;
      ++counts[c];
      for (int j = 0; j < nb; ++j) sums[c * kMaxBands + j] += levels[j];
    }
    out.iterations = it;
    // A step that moves too few to go on is not taken.
    if (it > 1 && changed * kStopShare < valid) break;
    label = next;
    out.sums = sums;
    out.counts = counts;
    for (int c = 0; c < k; ++c)
      if (out.counts[c] > 0)
        for (int j = 0; j < nb; ++j)
          centres[c * kMaxBands + j] = detail::fixedMean(sums[c * kMaxBands + j], counts[c]);
  }
  out.centres = centres;
  return out;
}

// Each pattern entering once with its pixel count gives exactly the centres, sums and counts
// of the iteration on every pixel, step for step, from the same initial centres.
TEST(WeightedIteration, GivesExactlyThePixelIterationsCentres) {
  const LS_layers8 layers = repeatingScene();
  ASSERT_LT(ClassifyPatterns(layers).count, 400);  // patterns do repeat here
  // Initial centres at levels of pixels, one off the grid of levels; up to 16 clusters and
  // more take different ways through the step.
  for (int k : {5, 20}) {
    FixedCentres init(static_cast<std::size_t>(k) * kMaxBands, 0);
    for (int c = 0; c < k; ++c)
      for (int j = 0; j < 3; ++j) init[c * kMaxBands + j] = layers[j].Pixels[c * 283] * kCentreScale;
    init[4 * kMaxBands] += 21;
    for (int steps : {1, 2, 3, kMaxIterations}) {
      const detail::Iteration weighted = detail::iteratePatterns(layers, init, steps);
      const detail::Iteration pixels = detail::iteratePixels(layers, init, steps);
      const detail::Iteration plain = plainIteration(layers, init, steps);
      SCOPED_TRACE(testing::Message() << k << " clusters, " << steps << " steps");
      EXPECT_EQ(weighted.centres, plain.centres);
      EXPECT_EQ(weighted.sums, plain.sums);
      EXPECT_EQ(weighted.counts, plain.counts);
      EXPECT_EQ(weighted.iterations, plain.iterations);
      EXPECT_EQ(pixels.centres, plain.centres);
      EXPECT_EQ(pixels.counts, plain.counts);
      EXPECT_EQ(pixels.iterations, plain.iterations);
    }
  }
}

TEST(NearestCentre, IsTheExactNearestWithTiesToTheLowerIndex) {
  const std::uint8_t p[2] = {10, 20};
  // 64 x (10, 18) and 64 x (10, 22) are equally far; (13, 20) is farther.
  const FixedCentres centres = {13 * 64, 20 * 64, 0, 0, 0, 0, 0, 10 * 64, 22 * 64, 0,
                                0,       0,       0, 0, 10 * 64, 18 * 64, 0, 0, 0, 0, 0};
  EXPECT_EQ(detail::nearestCentre(p, 2, centres), 1);
  EXPECT_EQ(detail::fixedMean(7, 2), 224);  // 3.5 levels
  EXPECT_EQ(detail::fixedMean(1, 3), 21);   // 21.33
  EXPECT_EQ(detail::fixedMean(2, 3), 43);   // 42.67
}

// The block code finds nearestCentre's centre for every point, the vector code and the plain
// one agree to the bit, and a slack never claims more room than there is: on random levels
// and centres, with the extreme levels, points on a centre and centres given twice (ties).
TEST(NearestInBlock, IsNearestCentreAndBothCodesAgree) {
  std::mt19937 random(5);
  constexpr int n = detail::kNearestBlock;
  for (int bands = 1; bands <= kMaxBands; ++bands) {
    for (int k : {2, 12, 17, kMaxClusters}) {
      SCOPED_TRACE(testing::Message() << bands << " bands, " << k << " centres");
      alignas(64) std::uint8_t lv[kMaxBands][n] = {};
      for (int j = 0; j < bands; ++j)
        for (int i = 0; i < n; ++i) lv[j][i] = static_cast<std::uint8_t>(random() % 256);
      for (int j = 0; j < bands; ++j) lv[j][1] = 255;  // lv[j][0] stays 0
      FixedCentres centres(static_cast<std::size_t>(k) * kMaxBands, 0);
      for (int c = 0; c < k; ++c)
        for (int j = 0; j < bands; ++j)
          centres[c * kMaxBands + j] =
              static_cast<std::int32_t>(random() % (255 * kCentreScale + 1));
      for (int j = 0; j < bands; ++j) {
        centres[kMaxBands + j] = 255 * kCentreScale;
        centres[(k - 1) * kMaxBands + j] = centres[j];               // a tie with centre 0
        centres[(k / 2) * kMaxBands + j] = lv[j][2] * kCentreScale;  // point 2 on a centre
      }
      std::uint8_t label[n], slack[n], plainLabel[n], plainSlack[n];
      detail::nearestInBlock(lv, bands, n, centres.data(), k, label, slack);
      detail::nearestInBlockPlain(lv, bands, n, centres.data(), k, plainLabel, plainSlack);
      for (int i = 0; i < n; ++i) {
        std::uint8_t levels[kMaxBands] = {};
        for (int j = 0; j < bands; ++j) levels[j] = lv[j][i];
        ASSERT_EQ(label[i], detail::nearestCentre(levels, bands, centres)) << "point " << i;
        ASSERT_EQ(label[i], plainLabel[i]) << "point " << i;
        ASSERT_EQ(slack[i], plainSlack[i]) << "point " << i;
        // The slack (1/16 level) is at most the distance to the second nearest centre less
        // that to the nearest.
        std::vector<double> d;
        for (int c = 0; c < k; ++c) {
          double dd = 0;
          for (int j = 0; j < bands; ++j) {
            const double e = levels[j] - centres[c * kMaxBands + j] / double{kCentreScale};
            dd += e * e;
          }
          d.push_back(std::sqrt(dd));
        }
        std::sort(d.begin(), d.end());
        ASSERT_LE(slack[i] / 16.0, d[1] - d[0]) << "point " << i;
      }
    }
  }
}

// The same seed gives the same clusters; the starts do depend on the seed.
TEST(Clusters, SameSeedSameClusters) {
  const LS_layers8& layers = sampleScene();
  for (ClusterPath path : {ClusterPath::Patterns, ClusterPath::Cells}) {
    const Clustering a = detail::clusterLevels(layers, {8, 42}, {}, {.path = path});
    const Clustering b = detail::clusterLevels(layers, {8, 42}, {}, {.path = path});
    EXPECT_TRUE(a.classes.ClassMap == b.classes.ClassMap);
    EXPECT_EQ(a.sumOfSquares, b.sumOfSquares);
  }
  const Clustering one = detail::clusterLevels(layers, {8, 1}, {}, {.starts = 1});
  const Clustering other = detail::clusterLevels(layers, {8, 2}, {}, {.starts = 1});
  EXPECT_FALSE(one.classes.ClassMap == other.classes.ClassMap);
}

// Progress climbs to its end, and a throw from it ends the clustering.
TEST(Clusters, ReportsProgressAndStopsWhenItThrows) {
  const LS_layers8& layers = sampleScene();
  std::int64_t last = -1, total = 0;
  bool climbing = true;
  clusterLevels(layers, {6, 1}, [&](std::int64_t done, std::int64_t t) {
    climbing &= done >= last;
    last = done;
    total = t;
  });
  EXPECT_TRUE(climbing);
  EXPECT_EQ(last, total);
  int calls = 0;
  struct Stop {};
  EXPECT_THROW(clusterLevels(layers, {6, 1},
                             [&](std::int64_t, std::int64_t) {
                               if (++calls == 5) throw Stop{};
                             }),
               Stop);
}

// On a scene big enough for two threads, the first pass over the pixels already reports (and
// so hears a Cancel), before the coarse cells' starts.
TEST(Clusters, TheFirstPassOverAFullSceneReportsAndStops) {
  const LS_layers8 layers = test::randomLayers(7, 1200, 1000, 255, 0.05, 11);
  std::int64_t first = -1;
  struct Stop {};
  EXPECT_THROW(detail::clusterLevels(layers, {6, 1},
                                     [&](std::int64_t done, std::int64_t) {
                                       first = done;
                                       throw Stop{};
                                     },
                                     {.path = ClusterPath::Cells}),
               Stop);
  EXPECT_GE(first, 0);
  EXPECT_LT(first, 100000);  // a tenth of the whole: the cells are made up to there
}

struct RefusalCase {
  const char* name;
  int k;
  std::vector<std::vector<std::uint8_t>> bands;
  const char* why;  // nullptr: clustered
};

class ClusterRefusals : public testing::TestWithParam<RefusalCase> {};

TEST_P(ClusterRefusals, SayWhy) {
  const RefusalCase& c = GetParam();
  const LS_layers8 layers = test::makeLayers(static_cast<int>(c.bands[0].size()), 1, c.bands);
  const auto why = clusterRefusal(layers, c.k);
  if (!c.why) {
    EXPECT_FALSE(why) << *why;
    const Clustering result = clusterLevels(layers, {c.k, 1});
    EXPECT_EQ(result.classes.count, c.k);
    EXPECT_EQ(result.sumOfSquares, 0);  // every pattern a cluster of its own
    return;
  }
  ASSERT_TRUE(why);
  EXPECT_EQ(*why, c.why);
  EXPECT_THROW(clusterLevels(layers, {c.k, 1}), EProductRefused);
}

const RefusalCase kRefusals[] = {
    {"OneCluster", 1, {{1, 2, 3}}, "The number of clusters must be from 2 to 255 (not 1)."},
    {"TooManyClusters", 256, {{1, 2, 3}}, "The number of clusters must be from 2 to 255 (not 256)."},
    {"FewerPatternsThanClusters",
     4,
     {{0, 5, 5, 6, 0, 7}, {0, 1, 1, 1, 0, 1}},
     "The bands hold fewer distinct patterns besides fill (3) than the 4 clusters asked for."},
    {"OnlyFill", 2, {{0, 0}, {0, 0}}, "The bands hold fewer distinct patterns besides fill (0) than the 2 clusters asked for."},
    {"AsManyPatternsAsClusters", 3, {{0, 5, 5, 6, 0, 7}, {0, 1, 1, 1, 0, 1}}, nullptr},
};
INSTANTIATE_TEST_SUITE_P(Clusters, ClusterRefusals, testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vandrel
