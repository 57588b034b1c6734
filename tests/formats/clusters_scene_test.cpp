// k-means clusters of the Landsat sample scenes, loaded as the batch tool loads them: the same
// promises as on the sample scene (see tests/products/cluster_checks.h).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/gdal/gdal_bands.h"
#include "products/clusters.h"
#include "products/scene_load.h"
#include "tests/products/cluster_checks.h"

namespace vandrel {
namespace {

const std::string kData = VANDREL_TEST_DATA;

struct LandsatCase {
  const char* name;
  const char* mtl;
  int k;
};

class LandsatClusters : public testing::TestWithParam<LandsatCase> {};

TEST_P(LandsatClusters, AreAFixpointWithTheTableMeansAndAGoodSumOfSquares) {
  const LandsatCase& c = GetParam();
  const SceneLoad scene = loadScene({kData + "/" + c.mtl}, {}, gdal::openBandArgument);
  ASSERT_FALSE(scene.layers.empty());
  // Scenes this small are clustered on their patterns (the cells, sample and pixels stages
  // are for full scenes; they are checked on the larger sample scene).
  const Clustering result = clusterLevels(scene.layers, {c.k, 1});
  const double sse = test::checkClustering(scene.layers, result, c.k);
  EXPECT_EQ(result.classes.count, c.k);
  EXPECT_EQ(result.samplePixels, 0u);
  EXPECT_LE(sse, test::bestPlainKMeans(scene.layers, c.k, 6) * 1.01);
}

const LandsatCase kCases[] = {
    {"L8K6", "landsat-c1-subset/LC08_L1TP_195025_20130707_20170503_01_T1_MTL.txt", 6},
    {"L8K12", "landsat-c1-subset/LC08_L1TP_195025_20130707_20170503_01_T1_MTL.txt", 12},
    {"L7K6", "landsat-c1-subset/LE07_L1TP_195025_20010730_20170204_01_T1_MTL.txt", 6},
    {"L7K12", "landsat-c1-subset/LE07_L1TP_195025_20010730_20170204_01_T1_MTL.txt", 12},
    {"L8Level2K6", "landsat-c2-l2/LC08_L2SP_195025_20130707_20200912_02_T1_MTL.txt", 6},
    {"L8Level2K12", "landsat-c2-l2/LC08_L2SP_195025_20130707_20200912_02_T1_MTL.txt", 12},
};
INSTANTIATE_TEST_SUITE_P(Landsat, LandsatClusters, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vandrel
