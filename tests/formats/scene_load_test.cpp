#include "products/scene_load.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/bmp.h"
#include "formats/gdal/gdal_bands.h"
#include "formats/gdal/mtl.h"

namespace vandrel {
namespace {

namespace fs = std::filesystem;

const std::string kData = VANDREL_TEST_DATA;
const std::string kOlinda = kData + "/olinda-l7/";
const std::string kC1 = kData + "/landsat-c1-subset/";
const std::string kC2 = kData + "/landsat-c2-l2/";
const std::string kL8 = "LC08_L1TP_195025_20130707_20170503_01_T1_";
const std::string kL7 = "LE07_L1TP_195025_20010730_20170204_01_T1_";
const std::string kL2 = "LC08_L2SP_195025_20130707_20200912_02_T1_";

SceneLoad load(const std::vector<std::string>& arguments, const LevelOptions& options = {},
               const LoadReport& report = {}) {
  return loadScene(arguments, options, gdal::openBandArgument, report);
}

// A folder of its own for each test, removed afterwards.
class Scratch {
 public:
  Scratch() {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    std::replace(name.begin(), name.end(), '/', '_');
    m_dir = fs::temp_directory_path() / ("vandrel_formats_" + std::to_string(getpid()) + name);
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
  }
  ~Scratch() { fs::remove_all(m_dir); }
  std::string path(const std::string& name) const { return (m_dir / name).string(); }
  std::string write(const std::string& name, const std::string& bytes) const {
    std::ofstream(path(name), std::ios::binary) << bytes;
    return path(name);
  }

 private:
  fs::path m_dir;
};

std::string fileText(const std::string& path) {
  const std::vector<std::uint8_t> bytes = readWholeFile(path);
  return {bytes.begin(), bytes.end()};
}

void expectSameLayer(const TPrepBMP8& a, const TPrepBMP8& b) {
  EXPECT_EQ(a.Width, b.Width);
  EXPECT_EQ(a.Height, b.Height);
  EXPECT_TRUE(a.Pixels == b.Pixels) << a.FileName << " / " << b.FileName;
  EXPECT_EQ(a.Histogram, b.Histogram);
  EXPECT_EQ(a.Peak, b.Peak);
  EXPECT_EQ(a.Total, b.Total);
}

TEST(SceneLoad, OlindaGeoTiffGivesTheLayersOfItsSixBmps) {
  const std::vector<std::string> bmps = {kOlinda + "b1.bmp", kOlinda + "b2.bmp",
                                         kOlinda + "b3.bmp", kOlinda + "b4.bmp",
                                         kOlinda + "b5.bmp", kOlinda + "b7.bmp"};
  LS_layers8 expected;
  ASSERT_TRUE(LoadLayers(bmps, expected));
  const SceneLoad tif = load({kOlinda + "L7_ETMs.tif"});
  ASSERT_EQ(tif.layers.size(), 6);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(tif.layers[i].FileName, "L7_ETMs.tif_b" + std::to_string(i + 1));
    expectSameLayer(tif.layers[i], expected[i]);
  }
  const BandGrid& grid = tif.details[0].header.grid;
  EXPECT_NE(grid.crsWkt.find("UTM zone 25S"), std::string::npos);
  ASSERT_TRUE(grid.geoTransform);
  EXPECT_NEAR((*grid.geoTransform)[0], 288776.25, 1e-3);
  EXPECT_NEAR((*grid.geoTransform)[1], 28.5, 1e-6);

  // The BMP path of the loader is LoadLayers's; FILE:N and BMPs mix in one list.
  const SceneLoad bmpOnly = load(bmps);
  for (int i = 0; i < 6; ++i) expectSameLayer(bmpOnly.layers[i], expected[i]);
  EXPECT_TRUE(bmpOnly.log.empty());
  const SceneLoad mixed = load({kOlinda + "L7_ETMs.tif:4", kOlinda + "b3.bmp"});
  ASSERT_EQ(mixed.layers.size(), 2);
  expectSameLayer(mixed.layers[0], expected[3]);
  expectSameLayer(mixed.layers[1], expected[2]);
  EXPECT_EQ(mixed.log.back(), "Fill: 0 pixels are level 0 in every band (NoData or 0: 0)");
}

struct MtlCase {
  const char* name;
  std::string mtl;
  std::string bandPrefix;
  std::vector<int> bands;
  std::string firstLog;
  double reflectanceMult, reflectanceAdd;
  bool keepsValues;
};
void PrintTo(const MtlCase& c, std::ostream* os) { *os << c.name; }
const MtlCase kMtlCases[] = {
    {"Landsat8Collection1",
     kC1 + kL8 + "MTL.txt",
     kL8 + "B",
     {1, 2, 3, 4, 5, 6, 7},
     kL8 + "MTL.txt: Landsat 8 OLI_TIRS, Collection 1 Level-1, reflective bands 1, 2, 3, 4, 5, "
           "6, 7",
     2e-5,
     -0.1,
     false},
    {"Landsat7Collection1",
     kC1 + kL7 + "MTL.txt",
     kL7 + "B",
     {1, 2, 3, 4, 5, 7},
     kL7 + "MTL.txt: Landsat 7 ETM, Collection 1 Level-1, reflective bands 1, 2, 3, 4, 5, 7",
     0,
     0,
     true},
    {"Landsat8Collection2Level2",
     kC2 + kL2 + "MTL.txt",
     kL2 + "SR_B",
     {1, 2, 3, 4, 5, 6, 7},
     kL2 + "MTL.txt: Landsat 8 OLI_TIRS, Collection 2 Level-2, reflective bands 1, 2, 3, 4, 5, "
           "6, 7",
     2.75e-5,
     -0.2,
     false},
};
class MtlScene : public testing::TestWithParam<MtlCase> {};
TEST_P(MtlScene, LoadsTheReflectiveBandsInOrder) {
  const MtlCase& c = GetParam();
  const SceneLoad scene = load({c.mtl});
  ASSERT_EQ(scene.layers.size(), static_cast<int>(c.bands.size()));
  EXPECT_EQ(scene.log.front(), c.firstLog);
  for (int i = 0; i < scene.layers.size(); ++i) {
    const TPrepBMP8& layer = scene.layers[i];
    const SceneLayer& detail = scene.details[i];
    const std::string file = c.bandPrefix + std::to_string(c.bands[i]) + ".TIF";
    EXPECT_EQ(layer.FileName, file);
    EXPECT_EQ(detail.header.meta.bandNumber, c.bands[i]);
    EXPECT_EQ(detail.levels.keepsValues, c.keepsValues);
    EXPECT_EQ(scene.log[1 + i].rfind(file + ": ", 0), 0u) << scene.log[1 + i];
    if (c.reflectanceMult != 0) {
      // A Collection 2 metadata file repeats these keys for Level-1: the product's own
      // level counts.
      EXPECT_EQ(detail.header.meta.reflectanceMult, c.reflectanceMult);
      EXPECT_EQ(detail.header.meta.reflectanceAdd, c.reflectanceAdd);
    }
    // Every valid pixel has a level; values kept as levels are the raw values.
    for (std::size_t p = 0; p < layer.Pixels.size(); ++p) {
      const std::int32_t raw = detail.raw.value(p);
      if (raw == 0) continue;
      ASSERT_NE(layer.Pixels[p], 0) << file << " pixel " << p;
      if (c.keepsValues) {
        ASSERT_EQ(layer.Pixels[p], raw) << file << " pixel " << p;
      }
    }
  }
}
INSTANTIATE_TEST_SUITE_P(SceneLoad, MtlScene, testing::ValuesIn(kMtlCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SceneLoad, SixteenBitLevelsSpanThePercentiles) {
  // Landsat 8 band 4 holds 6600..15257; at P = 0 its extremes are levels 1 and 255.
  LevelOptions all;
  all.stretchPercent = 0;
  const SceneLoad scene = load({kC1 + kL8 + "B4.TIF"}, all);
  const SceneLayer& detail = scene.details[0];
  EXPECT_EQ(detail.levels.lo, 6600);
  EXPECT_EQ(detail.levels.hi, 15257);
  const auto& pixels = scene.layers[0].Pixels;
  for (std::size_t p = 0; p < pixels.size(); ++p) {
    if (detail.raw.value(p) == 6600) {
      EXPECT_EQ(pixels[p], 1);
    }
    if (detail.raw.value(p) == 15257) {
      EXPECT_EQ(pixels[p], 255);
    }
  }
  EXPECT_EQ(scene.log[0], kL8 +
                              "B4.TIF: values 6600..15257 became levels 1..255 (percentiles 0 "
                              "and 100 of the valid values)");
}

TEST(SceneLoad, FillAndQaMaskAreLevelZeroInEveryBand) {
  // The fixture's collar (3 columns and the top row, 161 pixels) is 0 in every band; its QA
  // band flags 9 cloud, 4 shadow and 1 snow pixel, and a dilated cloud and water pixel that
  // stay.
  const SceneLoad plain = load({kC2 + kL2 + "MTL.txt"});
  EXPECT_EQ(plain.log.back(), "Fill: 161 pixels are level 0 in every band (NoData or 0: 161)");
  LevelOptions masked;
  masked.qaMask = true;
  const SceneLoad scene = load({kC2 + kL2 + "MTL.txt"}, masked);
  EXPECT_EQ(scene.log.back(),
            "Fill: 175 pixels are level 0 in every band (NoData or 0: 161, QA-flagged: 14)");
  const auto at = [](int x, int y) { return static_cast<std::size_t>(y * 41 + x); };
  for (const TPrepBMP8& layer : scene.layers) {
    EXPECT_EQ(std::count(layer.Pixels.begin(), layer.Pixels.end(), 0), 175) << layer.FileName;
    EXPECT_EQ(layer.Pixels[at(11, 11)], 0);  // cloud
    EXPECT_EQ(layer.Pixels[at(5, 20)], 0);   // shadow
    EXPECT_EQ(layer.Pixels[at(30, 30)], 0);  // snow
    EXPECT_NE(layer.Pixels[at(35, 35)], 0);  // dilated cloud
    EXPECT_NE(layer.Pixels[at(36, 36)], 0);  // water
    EXPECT_EQ(layer.Histogram[0], 0);
  }
}

TEST(SceneLoad, ReportsEachLayerAndStopsWhenAsked) {
  std::vector<std::string> seen;
  load({kOlinda + "L7_ETMs.tif:1", kOlinda + "L7_ETMs.tif:2"}, {},
       [&](int layer, int count, const std::string& name, double share) {
         if (share == 0 || share == 1)
           seen.push_back(std::to_string(layer) + "/" + std::to_string(count) + " " + name + " " +
                          (share == 0 ? "0" : "1"));
         return true;
       });
  EXPECT_EQ(seen, (std::vector<std::string>{"0/2 L7_ETMs.tif_b1 0", "0/2 L7_ETMs.tif_b1 1",
                                            "1/2 L7_ETMs.tif_b2 0", "1/2 L7_ETMs.tif_b2 1"}));
  EXPECT_THROW(load({kOlinda + "L7_ETMs.tif"}, {},
                    [](int layer, int, const std::string&, double) { return layer < 1; }),
               ELoadCancelled);
  // Asked to stop while a band is being read.
  EXPECT_THROW(load({kOlinda + "L7_ETMs.tif"}, {},
                    [](int, int, const std::string&, double share) { return share == 0; }),
               ELoadCancelled);
}

// Bad inputs, each refused with its reason; the arguments are made in a scratch folder.
struct BadCase {
  const char* name;
  std::function<std::vector<std::string>(const Scratch&)> arguments;
  std::function<std::string(const Scratch&)> message;
  std::string caption = {};
};
void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }
const BadCase kBadCases[] = {
    {"FloatBand",
     [](const Scratch&) { return std::vector<std::string>{kData + "/bad-rasters/float32.tif"}; },
     [](const Scratch&) {
       return std::string(
           "float32.tif holds Float32 samples: only 8-bit and 16-bit integer bands can be read");
     }},
    {"MtlWithoutItsBands",
     [](const Scratch& s) {
       return std::vector<std::string>{s.write(kL7 + "MTL.txt", fileText(kC1 + kL7 + "MTL.txt"))};
     },
     [](const Scratch&) { return kL7 + "MTL.txt: the band file " + kL7 + "B1.TIF is missing"; }},
    {"MtlWithADamagedLine",
     [](const Scratch& s) {
       std::string text = fileText(kC1 + kL7 + "MTL.txt");
       const std::size_t at = text.find("REQUEST_ID = ");
       text.erase(at + 10, 2);  // "REQUEST_ID "0501702031891_15339""
       return std::vector<std::string>{s.write(kL7 + "MTL.txt", text)};
     },
     [](const Scratch&) {
       return kL7 + "MTL.txt, line 4: damaged metadata line: REQUEST_ID \"0501702031891_15339\"";
     }},
    {"TruncatedGeoTiff",
     [](const Scratch& s) {
       const std::string bytes = fileText(kOlinda + "L7_ETMs.tif");
       return std::vector<std::string>{s.write("L7_ETMs.tif", bytes.substr(0, bytes.size() / 2))};
     },
     [](const Scratch&) { return std::string("L7_ETMs.tif_b1: the pixels cannot be read ("); }},
    {"DifferentSizes",
     [](const Scratch&) {
       return std::vector<std::string>{kOlinda + "L7_ETMs.tif:1", kC1 + kL8 + "B1.TIF"};
     },
     [](const Scratch&) {
       return kL8 +
              "B1.TIF is 41 x 41 pixels, L7_ETMs.tif_b1 is 349 x 352: all bands must have "
              "the same size";
     }},
    {"BmpOfAnotherSize",
     [](const Scratch&) {
       return std::vector<std::string>{kC1 + kL8 + "B1.TIF", kOlinda + "b1.bmp"};
     },
     [](const Scratch&) {
       return "b1.bmp is 349 x 352 pixels, " + kL8 +
              "B1.TIF is 41 x 41: all bands must have "
              "the same size";
     }},
    {"DifferentGrids",
     [](const Scratch&) {
       return std::vector<std::string>{kC1 + kL8 + "B1.TIF", kData + "/bad-rasters/shifted.tif"};
     },
     [](const Scratch&) {
       return "shifted.tif does not lie on the grid of " + kL8 +
              "B1.TIF: all bands must share "
              "one grid";
     }},
    {"BandPastTheFile",
     [](const Scratch&) { return std::vector<std::string>{kOlinda + "L7_ETMs.tif:7"}; },
     [](const Scratch&) { return std::string("L7_ETMs.tif has 6 bands: there is no band 7"); }},
    {"EightLayersOnceExpanded",
     [](const Scratch&) {
       return std::vector<std::string>{kOlinda + "L7_ETMs.tif", kOlinda + "b1.bmp",
                                       kOlinda + "L7_ETMs.tif:2"};
     },
     [](const Scratch&) {
       return std::string("Sorry, the number of pictures exceeds 7. Correct it and try again.");
     },
     "Error"},
    {"QaMaskWithoutTheQaBand",
     [](const Scratch& s) {
       std::string text = fileText(kC1 + kL8 + "MTL.txt");
       for (int n = 1; n <= 7; ++n) {
         const std::string band = kL8 + "B" + std::to_string(n) + ".TIF";
         fs::copy_file(kC1 + band, s.path(band));
       }
       return std::vector<std::string>{s.write(kL8 + "MTL.txt", text)};
     },
     [](const Scratch&) {
       return kL8 + "MTL.txt: the QA band file " + kL8 + "BQA.TIF is missing";
     }},
};
class BadInput : public testing::TestWithParam<BadCase> {};
TEST_P(BadInput, IsRefusedWithItsReason) {
  const BadCase& c = GetParam();
  Scratch scratch;
  LevelOptions options;
  options.qaMask = true;
  try {
    load(c.arguments(scratch), options);
    FAIL() << "loaded";
  } catch (const ESceneError& e) {
    const std::string expected = c.message(scratch);
    if (expected.back() == '(') {  // GDAL's own words follow
      EXPECT_EQ(std::string(e.what()).rfind(expected, 0), 0u) << e.what();
    } else {
      EXPECT_EQ(e.what(), expected);
    }
    EXPECT_EQ(e.caption(), c.caption);
  }
}
INSTANTIATE_TEST_SUITE_P(SceneLoad, BadInput, testing::ValuesIn(kBadCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SceneLoad, MissingFileIsTheReadersOwnError) {
  EXPECT_THROW(
      {
        try {
          load({kData + "/nothere.tif"});
        } catch (const EFOpenError& e) {
          EXPECT_STREQ(e.what(), ("Cannot open file " + kData + "/nothere.tif").c_str());
          throw;
        }
      },
      EFOpenError);
}

}  // namespace
}  // namespace vandrel
