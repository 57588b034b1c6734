/*
 * Loads scenes through loadScene from fixture data: GeoTIFFs, BMPs, FILE:N band arguments and
 * Landsat MTL products of three kinds, checking layers, per-band metadata, level stretching, fill
 * and QA masking, logs, progress reports and cancelling. Bad inputs, most built in a per-test
 * Scratch folder, must be refused with the exact message of an ESceneError or EFOpenError. Further
 * tests use a local Listener to show band files reach no network, keep GDAL's reports off stderr,
 * refuse a scene too large for memory from its headers alone through a fake BandSource, and show
 * that a GDAL read left running after a cancel is waited for by the next load.
 */
#include "products/scene_load.h"

#include <arpa/inet.h>
#include <cpl_error.h>
#include <cpl_vsi.h>
#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "core/bmp.h"
#include "core/memory.h"
#include "formats/gdal/gdal_bands.h"
#include "formats/gdal/gdal_setup.h"
#include "formats/gdal/mtl.h"

namespace vandrel {
namespace {

namespace fs = std::filesystem;

// Root of the fixture data, taken from the VANDREL_TEST_DATA macro; the constants below are
// folders under it and product name prefixes.
const std::string kData = VANDREL_TEST_DATA;
const std::string kOlinda = kData + "/olinda-l7/";
const std::string kC1 = kData + "/landsat-c1-subset/";
const std::string kC2 = kData + "/landsat-c2-l2/";
const std::string kL8 = "LC08_L1TP_195025_20130707_20170503_01_T1_";
const std::string kL7 = "LE07_L1TP_195025_20010730_20170204_01_T1_";
const std::string kL2 = "LC08_L2SP_195025_20130707_20200912_02_T1_";

// Every test but the memory one loads through gdal::openBandArgument; options and the progress
// report default to empty.
SceneLoad load(const std::vector<std::string>& arguments, const LevelOptions& options = {},
               const LoadReport& report = {}) {
  return loadScene(arguments, options, gdal::openBandArgument, report);
}

// A folder of its own for each test, removed afterwards.
class Scratch {
 public:
  // The folder name joins the suite and test names, with the '/' of parameterised names replaced,
  // and the process id keeps test processes apart. remove_all first clears what an aborted earlier
  // run left.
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
  // The ofstream is a temporary, so the file is closed and flushed before the path is returned.
  std::string write(const std::string& name, const std::string& bytes) const {
    std::ofstream(path(name), std::ios::binary) << bytes;
    return path(name);
  }

 private:
  fs::path m_dir;
};

// Whole file as a string, bytes unchanged.
std::string fileText(const std::string& path) {
  const std::vector<std::uint8_t> bytes = readWholeFile(path);
  return {bytes.begin(), bytes.end()};
}

// The Landsat 8 product of the fixtures (its seven bands, QA band and metadata) copied into
// `folder` of the scratch folder; returns the metadata's path.
std::string copyL8Product(const Scratch& s, const std::string& folder) {
  // Copies the seven bands, the QA band and the metadata, keeping the product's file names, so the
  // metadata's entries resolve inside `folder`.
  fs::create_directories(s.path(folder));
  for (const std::string band : {"B1", "B2", "B3", "B4", "B5", "B6", "B7", "BQA"})
    fs::copy_file(kC1 + kL8 + band + ".TIF", s.path(folder + "/" + kL8 + band + ".TIF"));
  fs::copy_file(kC1 + kL8 + "MTL.txt", s.path(folder + "/" + kL8 + "MTL.txt"));
  return s.path(folder + "/" + kL8 + "MTL.txt");
}

// Replaces `file` of the product in `folder` by a link to `target`.
void linkBand(const Scratch& s, const std::string& folder, const std::string& file,
              const std::string& target) {
  // The file is removed first, as create_symlink fails when the path already exists.
  fs::remove(s.path(folder + "/" + file));
  fs::create_symlink(target, s.path(folder + "/" + file));
}

// A one-band GeoTIFF of 4 x 4 pixels of 7, with GDAL's creation options.
std::string writeTiff(const Scratch& s, const std::string& name, GDALDataType type,
                      const std::vector<const char*>& options = {}) {
  // The driver manager is used directly here, so GDAL is prepared first.
  gdal::prepareGdal();
  std::vector<const char*> list = options;
  // GDAL reads creation options as a list that ends in a null pointer.
  list.push_back(nullptr);
  GDALDataset* d = GetGDALDriverManager()->GetDriverByName("GTiff")->Create(
      s.path(name).c_str(), 4, 4, 1, type, const_cast<char**>(list.data()));
  EXPECT_NE(d, nullptr);
  if (d) {
    d->GetRasterBand(1)->Fill(7);
    GDALClose(d);
  }
  return s.path(name);
}

// A VRT description naming other files for its pixels.
std::string vrtOver(const std::string& source) {
  // relativeToVRT="0" makes the source path be used as given, not against the VRT's folder.
  return "<VRTDataset rasterXSize=\"4\" rasterYSize=\"4\"><VRTRasterBand dataType=\"Byte\" "
         "band=\"1\"><SimpleSource><SourceFilename relativeToVRT=\"0\">" +
         source +
         "</SourceFilename><SourceBand>1</SourceBand></SimpleSource></VRTRasterBand>"
         "</VRTDataset>";
}

// Two layers match when size, every pixel and the histogram with its peak and total agree.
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
    // Bands of a multi-band file are named FILE_b<n>, counting from 1.
    EXPECT_EQ(tif.layers[i].FileName, "L7_ETMs.tif_b" + std::to_string(i + 1));
    expectSameLayer(tif.layers[i], expected[i]);
  }
  const BandGrid& grid = tif.details[0].header.grid;
  EXPECT_NE(grid.crsWkt.find("UTM zone 25S"), std::string::npos);
  ASSERT_TRUE(grid.geoTransform);
  // The grid keeps the GeoTIFF's origin and its 28.5 pixel size.
  EXPECT_NEAR((*grid.geoTransform)[0], 288776.25, 1e-3);
  EXPECT_NEAR((*grid.geoTransform)[1], 28.5, 1e-6);

  // The BMP path of the loader is LoadLayers's; FILE:N and BMPs mix in one list.
  const SceneLoad bmpOnly = load(bmps);
  for (int i = 0; i < 6; ++i) expectSameLayer(bmpOnly.layers[i], expected[i]);
  EXPECT_TRUE(bmpOnly.log.empty());
  // ":4" picks the file's band 4, and the result keeps the order of the arguments: band 4, then
  // b3.bmp.
  const SceneLoad mixed = load({kOlinda + "L7_ETMs.tif:4", kOlinda + "b3.bmp"});
  ASSERT_EQ(mixed.layers.size(), 2);
  expectSameLayer(mixed.layers[0], expected[3]);
  expectSameLayer(mixed.layers[1], expected[2]);
  // The list with a GeoTIFF band ends with a fill summary, while the BMP-only load logs nothing.
  EXPECT_EQ(mixed.log.back(), "Fill: 0 pixels are level 0 in every band (NoData or 0: 0)");
}

// One MTL product; reflectanceMult of 0 leaves the scale unchecked, and keepsValues says each
// pixel's level equals its raw value.
struct MtlCase {
  const char* name;
  std::string mtl;
  std::string bandPrefix;
  std::vector<int> bands;
  std::string firstLog;
  double reflectanceMult, reflectanceAdd;  // as the metadata gives them
  bool keepsValues;
  double sunElevation;  // Level-1: the reflectance is divided by its sine; 0 for Level-2
};
void PrintTo(const MtlCase& c, std::ostream* os) { *os << c.name; }
// Landsat 7 has no band 6 among its reflective bands, and its 8-bit values are kept as levels;
// Landsat 8 values are stretched.
const MtlCase kMtlCases[] = {
    {"Landsat8Collection1",
     kC1 + kL8 + "MTL.txt",
     kL8 + "B",
     {1, 2, 3, 4, 5, 6, 7},
     kL8 + "MTL.txt: Landsat 8 OLI_TIRS, Collection 1 Level-1, reflective bands 1, 2, 3, 4, 5, "
           "6, 7",
     2e-5,
     -0.1,
     false,
     58.99675180},
    {"Landsat7Collection1",
     kC1 + kL7 + "MTL.txt",
     kL7 + "B",
     {1, 2, 3, 4, 5, 7},
     kL7 + "MTL.txt: Landsat 7 ETM, Collection 1 Level-1, reflective bands 1, 2, 3, 4, 5, 7",
     0,
     0,
     true,
     53.87765310},
    {"Landsat8Collection2Level2",
     kC2 + kL2 + "MTL.txt",
     kL2 + "SR_B",
     {1, 2, 3, 4, 5, 6, 7},
     kL2 + "MTL.txt: Landsat 8 OLI_TIRS, Collection 2 Level-2, reflective bands 1, 2, 3, 4, 5, "
           "6, 7",
     2.75e-5,
     -0.2,
     false,
     0},
};
class MtlScene : public testing::TestWithParam<MtlCase> {};
TEST_P(MtlScene, LoadsTheReflectiveBandsInOrder) {
  const MtlCase& c = GetParam();
  const SceneLoad scene = load({c.mtl});
  // One layer per reflective band, in the order the case lists them.
  ASSERT_EQ(scene.layers.size(), static_cast<int>(c.bands.size()));
  EXPECT_EQ(scene.log.front(), c.firstLog);
  for (int i = 0; i < scene.layers.size(); ++i) {
    const TPrepBMP8& layer = scene.layers[i];
    const SceneLayer& detail = scene.details[i];
    const std::string file = c.bandPrefix + std::to_string(c.bands[i]) + ".TIF";
    EXPECT_EQ(layer.FileName, file);
    EXPECT_EQ(detail.header.meta.bandNumber, c.bands[i]);
    EXPECT_EQ(detail.levels.keepsValues, c.keepsValues);
    // log[0] describes the product and log[1 + i] starts with the file of layer i.
    EXPECT_EQ(scene.log[1 + i].rfind(file + ": ", 0), 0u) << scene.log[1 + i];
    const BandMeta& meta = detail.header.meta;
    EXPECT_EQ(meta.bandName, (c.sunElevation == 0 ? "SR_B" : "B") + std::to_string(c.bands[i]));
    // Top-of-atmosphere at Level-1, surface reflectance at Level-2; every reflective band has
    // its scale.
    ASSERT_TRUE(meta.reflectanceMult && meta.reflectanceAdd);
    EXPECT_EQ(meta.reflectanceKind, c.sunElevation == 0 ? BandMeta::Reflectance::Surface
                                                        : BandMeta::Reflectance::TopOfAtmosphere);
    if (c.reflectanceMult != 0) {
      // A Collection 2 metadata file repeats these keys for Level-1: the product's own
      // level counts.
      const double sine =
          c.sunElevation == 0 ? 1 : std::sin(c.sunElevation * std::numbers::pi / 180);
      EXPECT_DOUBLE_EQ(*meta.reflectanceMult, c.reflectanceMult / sine);
      EXPECT_DOUBLE_EQ(*meta.reflectanceAdd, c.reflectanceAdd / sine);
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
  // With 0 percent stretch the limits are the band's own minimum and maximum.
  all.stretchPercent = 0;
  const SceneLoad scene = load({kC1 + kL8 + "B4.TIF"}, all);
  const SceneLayer& detail = scene.details[0];
  EXPECT_EQ(detail.levels.lo, 6600);
  EXPECT_EQ(detail.levels.hi, 15257);
  const auto& pixels = scene.layers[0].Pixels;
  for (std::size_t p = 0; p < pixels.size(); ++p) {
    if (detail.raw.value(p) == 6600) {
      // Level 0 is kept for invalid pixels, so the lowest value maps to 1 and the highest to 255.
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
  // The grid is 41 x 41: three columns of 41 plus a top row of 41, less the 3 pixels they share,
  // gives 161.
  EXPECT_EQ(plain.log.back(), "Fill: 161 pixels are level 0 in every band (NoData or 0: 161)");
  LevelOptions masked;
  masked.qaMask = true;
  const SceneLoad scene = load({kC2 + kL2 + "MTL.txt"}, masked);
  // With the mask, 9 cloud + 4 shadow + 1 snow = 14 more pixels: 161 + 14 = 175.
  EXPECT_EQ(scene.log.back(),
            "Fill: 175 pixels are level 0 in every band (NoData or 0: 161, QA-flagged: 14)");
  // Pixels are stored row by row, 41 to a row.
  const auto at = [](int x, int y) { return static_cast<std::size_t>(y * 41 + x); };
  for (const TPrepBMP8& layer : scene.layers) {
    EXPECT_EQ(std::count(layer.Pixels.begin(), layer.Pixels.end(), 0), 175) << layer.FileName;
    EXPECT_EQ(layer.Pixels[at(11, 11)], 0);  // cloud
    EXPECT_EQ(layer.Pixels[at(5, 20)], 0);   // shadow
    EXPECT_EQ(layer.Pixels[at(30, 30)], 0);  // snow
    EXPECT_NE(layer.Pixels[at(35, 35)], 0);  // dilated cloud
    EXPECT_NE(layer.Pixels[at(36, 36)], 0);  // water
    // Level 0 is never counted in the histogram.
    EXPECT_EQ(layer.Histogram[0], 0);
  }
}

TEST(SceneLoad, ReportsEachLayerAndStopsWhenAsked) {
  std::vector<std::string> seen;
  load({kOlinda + "L7_ETMs.tif:1", kOlinda + "L7_ETMs.tif:2"}, {},
       [&](int layer, int count, const std::string& name, double share) {
         // Only the start (0) and end (1) of each layer are recorded; shares between them are
         // ignored.
         if (share != 0 && share != 1) return true;
         // A stage that takes a while asks again where it stands: once is enough here.
         std::string entry = std::to_string(layer) + "/" + std::to_string(count) + " " + name +
                             " " + (share == 0 ? "0" : "1");
         // Skips repeats of the same entry, so each stage appears once.
         if (seen.empty() || seen.back() != entry) seen.push_back(std::move(entry));
         return true;
       });
  EXPECT_EQ(seen, (std::vector<std::string>{"0/2 L7_ETMs.tif_b1 0", "0/2 L7_ETMs.tif_b1 1",
                                            "1/2 L7_ETMs.tif_b2 0", "1/2 L7_ETMs.tif_b2 1"}));
  // Returning false once layer 1 is reached stops the load with ELoadCancelled.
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
  // The arguments and the message are functions of the Scratch folder, since the paths they name
  // only exist once it is made; caption is empty except for the error that carries one.
  const char* name;
  std::function<std::vector<std::string>(const Scratch&)> arguments;
  std::function<std::string(const Scratch&)> message;
  std::string caption = {};
};
void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }
// A message that ends in '(' is compared as a prefix, because GDAL's own words follow it.
const BadCase kBadCases[] = {
    {"FloatBand",
     [](const Scratch&) { return std::vector<std::string>{kData + "/bad-rasters/float32.tif"}; },
     [](const Scratch&) {
       return std::string(
           "float32.tif holds Float32 samples: only unsigned 8-bit and 16-bit integer bands can "
           "be read");
     }},
    {"SignedByteBand",
     [](const Scratch& s) {
       return std::vector<std::string>{
           writeTiff(s, "int8.tif", GDT_Byte, {"PIXELTYPE=SIGNEDBYTE"})};
     },
     [](const Scratch&) {
       return std::string(
           "int8.tif holds Int8 samples: only unsigned 8-bit and 16-bit integer bands can be read");
     }},
    {"EmptyFile",
     [](const Scratch& s) { return std::vector<std::string>{s.write("empty.tif", "")}; },
     [](const Scratch&) {
       return std::string("empty.tif is not a raster that can be read (the file is empty)");
     }},
    {"TextFile",
     [](const Scratch& s) { return std::vector<std::string>{s.write("notes.tif", "hello\n")}; },
     [](const Scratch&) {
       return std::string(
           "notes.tif is not a raster that can be read (it is not a GeoTIFF, PNG or JPEG file "
           "that holds its pixels)");
     }},
    // Files that name other files for their pixels, here a local one; the network is tried
    // in a test of its own.
    {"VrtOverAnotherFile",
     [](const Scratch& s) {
       return std::vector<std::string>{s.write("vrt.tif", vrtOver(kOlinda + "L7_ETMs.tif"))};
     },
     [](const Scratch&) {
       return std::string(
           "vrt.tif is not a raster that can be read (it is not a GeoTIFF, PNG or JPEG file "
           "that holds its pixels)");
     }},
    {"RawVrtOverASystemFile",
     [](const Scratch& s) {
       return std::vector<std::string>{s.write(
           "raw.tif",
           "<VRTDataset rasterXSize=\"8\" rasterYSize=\"8\"><VRTRasterBand dataType=\"Byte\" "
           "band=\"1\" subClass=\"VRTRawRasterBand\"><SourceFilename relativeToVRT=\"0\">"
           "/etc/passwd</SourceFilename><ImageOffset>0</ImageOffset><PixelOffset>1"
           "</PixelOffset><LineOffset>8</LineOffset></VRTRasterBand></VRTDataset>")};
     },
     [](const Scratch&) {
       return std::string(
           "raw.tif is not a raster that can be read (it is not a GeoTIFF, PNG or JPEG file "
           "that holds its pixels)");
     }},
    {"VirtualPath",
     [](const Scratch& s) {
       return std::vector<std::string>{"/vsizip/" + s.path("scene.zip") + "/b1.tif"};
     },
     [](const Scratch& s) {
       return "/vsizip/" + s.path("scene.zip") +
              "/b1.tif is one of GDAL's virtual paths, which are not read";
     }},
    {"MtlBandLinkLeavesItsFolder",
     [](const Scratch& s) {
       const std::string mtl = copyL8Product(s, "scene");
       fs::copy_file(kC1 + kL8 + "B1.TIF", s.path("elsewhere.TIF"));
       linkBand(s, "scene", kL8 + "B1.TIF", "../elsewhere.TIF");
       return std::vector<std::string>{mtl};
     },
     [](const Scratch&) {
       return kL8 + "MTL.txt: FILE_NAME_BAND_1 = " + kL8 +
              "B1.TIF is a link that leads out of the metadata's folder";
     }},
    {"MtlQaLinkLeavesItsFolder",
     [](const Scratch& s) {
       const std::string mtl = copyL8Product(s, "scene");
       fs::create_directories(s.path("scene/sub"));
       fs::copy_file(kC1 + kL8 + "BQA.TIF", s.path("scene/sub/qa.TIF"));
       linkBand(s, "scene", kL8 + "BQA.TIF", s.path("scene/sub/qa.TIF"));
       return std::vector<std::string>{mtl};
     },
     [](const Scratch&) {
       return kL8 + "MTL.txt: FILE_NAME_BAND_QUALITY = " + kL8 +
              "BQA.TIF is a link that leads out of the metadata's folder";
     }},
    {"MtlEntryOutsideItsFolder",
     [](const Scratch& s) {
       const std::string mtl = copyL8Product(s, "scene");
       std::string text = fileText(mtl);
       const std::string entry = "\"" + kL8 + "B2.TIF\"";
       text.replace(text.find(entry), entry.size(), "\"../" + kL8 + "B2.TIF\"");
       fs::copy_file(kC1 + kL8 + "B2.TIF", s.path(kL8 + "B2.TIF"));
       return std::vector<std::string>{s.write("scene/" + kL8 + "MTL.txt", text)};
     },
     [](const Scratch&) {
       return kL8 + "MTL.txt: FILE_NAME_BAND_2 = ../" + kL8 +
              "B2.TIF is not the name of a file beside the metadata";
     }},
    {"MtlTooLarge",
     [](const Scratch& s) {
       std::string text = fileText(kC1 + kL7 + "MTL.txt");
       // Padding with spaces to one byte over kMaxMtlBytes is enough to be refused before parsing.
       text.resize(gdal::kMaxMtlBytes + 1, ' ');
       return std::vector<std::string>{s.write(kL7 + "MTL.txt", text)};
     },
     [](const Scratch&) { return kL7 + "MTL.txt is larger than product metadata can be (1 MiB)"; }},
    {"MtlWithoutItsBands",
     [](const Scratch& s) {
       // Only the metadata is copied, so its first band file is missing beside it.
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
       // Half the file keeps a readable header, so the failure comes while reading band 1's
       // pixels.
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
       // Once expanded these are 6 + 1 + 1 = 8 layers, one more than the 7 allowed.
       return std::vector<std::string>{kOlinda + "L7_ETMs.tif", kOlinda + "b1.bmp",
                                       kOlinda + "L7_ETMs.tif:2"};
     },
     [](const Scratch&) {
       return std::string("Sorry, the number of pictures exceeds 7. Correct it and try again.");
     },
     "Error"},
    {"QaMaskWithoutTheQaBand",
     [](const Scratch& s) {
       // The seven bands are copied but the QA band is not; BadInput turns on the QA mask, so its
       // absence is refused.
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
  // Every case loads with the QA mask on, so a product must also provide its QA band.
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
    // Each message also carries a caption; it must match the case's, empty unless the case sets
    // one.
    EXPECT_EQ(e.caption(), c.caption);
  }
}
INSTANTIATE_TEST_SUITE_P(SceneLoad, BadInput, testing::ValuesIn(kBadCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Only regular files are read: a pipe (which could block a read forever) or a device is
// refused at once, with a reason of its own rather than whatever errno held before.
TEST(SceneLoad, PipesAndDevicesAreRefusedAtOnce) {
  Scratch s;
  // A named pipe with no writer: opening it for reading could wait forever.
  ASSERT_EQ(::mkfifo(s.path("pipe.tif").c_str(), 0600), 0);
  const std::string mtl = copyL8Product(s, "scene");
  // The product's band 3 is swapped for a pipe, so the check must also cover files named by
  // metadata.
  fs::remove(s.path("scene/" + kL8 + "B3.TIF"));
  ASSERT_EQ(::mkfifo(s.path("scene/" + kL8 + "B3.TIF").c_str(), 0600), 0);
  // Each case gives the argument, the path the error must name (without a ":N" suffix) and the
  // reason.
  const struct {
    std::string argument, path, reason;
  } cases[] = {
      {s.path("pipe.tif"), s.path("pipe.tif"), "a pipe, not a regular file"},
      {s.path("pipe.tif") + ":1", s.path("pipe.tif"), "a pipe, not a regular file"},
      {"/dev/zero", "/dev/zero", "a device, not a regular file"},
      {mtl, s.path("scene/" + kL8 + "B3.TIF"), "a pipe, not a regular file"},
  };
  for (const auto& c : cases) {
    try {
      // errno is set to an unrelated value first, so a message built from a stale errno would show
      // it.
      errno = ENOTTY;
      load({c.argument});
      ADD_FAILURE() << c.argument << " was read";
    } catch (const EFOpenError& e) {
      EXPECT_EQ(e.detailed(), "Cannot open file " + c.path + " (" + c.reason + ")");
    }
  }
}

// A link in the metadata's folder to a file in the same folder is followed.
TEST(SceneLoad, MtlLinkWithinItsFolderIsFollowed) {
  Scratch s;
  const std::string mtl = copyL8Product(s, "scene");
  // Band 1 becomes a relative link and the QA band an absolute one, both to files in the same
  // folder; both are followed.
  fs::rename(s.path("scene/" + kL8 + "B1.TIF"), s.path("scene/first.TIF"));
  linkBand(s, "scene", kL8 + "B1.TIF", "first.TIF");
  fs::rename(s.path("scene/" + kL8 + "BQA.TIF"), s.path("scene/quality.TIF"));
  linkBand(s, "scene", kL8 + "BQA.TIF", s.path("scene/quality.TIF"));
  LevelOptions masked;
  masked.qaMask = true;
  const SceneLoad scene = load({mtl}, masked);
  const SceneLoad original = load({kC1 + kL8 + "MTL.txt"}, masked);
  ASSERT_EQ(scene.layers.size(), 7);
  EXPECT_EQ(scene.layers[0].FileName, kL8 + "B1.TIF");
  // The linked product must load exactly like the fixture product itself.
  for (int i = 0; i < 7; ++i) expectSameLayer(scene.layers[i], original.layers[i]);
}

// A listening socket of our own that counts who connects, and hangs up on them at once so
// that a request that was made ends soon.
class Listener {
 public:
  Listener() {
    m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // A zeroed port lets bind pick a free port; getsockname then reads which one it was.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    EXPECT_EQ(::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(m_fd, 8), 0);
    ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
    m_url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    m_thread = std::thread([this] {
      while (!m_stop) {
        pollfd wait{m_fd, POLLIN, 0};
        // Polling 20 ms at a time lets the thread notice m_stop soon after it is set.
        if (::poll(&wait, 1, 20) <= 0) continue;
        const int client = ::accept(m_fd, nullptr, nullptr);
        if (client < 0) continue;
        // Counted before closing, so any connection is seen even though it gets no reply.
        ++m_connections;
        ::close(client);
      }
    });
  }
  ~Listener() {
    // The thread is joined before the socket it polls is closed.
    m_stop = true;
    m_thread.join();
    ::close(m_fd);
  }
  const std::string& url() const { return m_url; }
  int connections() const { return m_connections; }

 private:
  int m_fd = -1;
  std::string m_url;
  std::atomic<bool> m_stop{false};
  std::atomic<int> m_connections{0};
  std::thread m_thread;
};

// Nothing in a band file reaches the network: not a VRT over /vsicurl/, not a service
// description, and GDAL's network file system refuses addresses even when asked directly.
TEST(SceneLoad, BandFilesReachNoNetwork) {
  Scratch s;
  Listener listener;
  const std::string wms =
      "<GDAL_WMS><Service name=\"WMS\"><ServerUrl>" + listener.url() +
      "/wms</ServerUrl><Layers>x</Layers></Service><DataWindow><UpperLeftX>0</UpperLeftX>"
      "<UpperLeftY>4</UpperLeftY><LowerRightX>4</LowerRightX><LowerRightY>0</LowerRightY>"
      "<SizeX>4</SizeX><SizeY>4</SizeY></DataWindow></GDAL_WMS>";
  // A VRT over /vsicurl/ and a WMS service description must both be refused as unreadable rasters
  // before any request is made.
  for (const auto& [name, text] :
       {std::pair{std::string("curl.tif"), vrtOver("/vsicurl/" + listener.url() + "/b1.tif")},
        std::pair{std::string("wms.tif"), wms}}) {
    try {
      load({s.write(name, text)});
      ADD_FAILURE() << name << " was read";
    } catch (const ESceneError& e) {
      EXPECT_EQ(std::string(e.what()).rfind(name + " is not a raster that can be read", 0), 0u)
          << e.what();
    }
  }
  gdal::prepareGdal();
  VSIStatBufL stat;
  // VSIStatL returns nonzero on failure: the /vsicurl/ path is refused even when asked directly.
  EXPECT_NE(VSIStatL(("/vsicurl/" + listener.url() + "/b1.tif").c_str(), &stat), 0);
  // No connection reached the listener in any of the three attempts.
  EXPECT_EQ(listener.connections(), 0);
}

// GDAL's own reports never reach the terminal; the last one stays for our messages.
TEST(SceneLoad, GdalReportsStayOffTheTerminal) {
  gdal::prepareGdal();
  // Everything written to stderr from here on is captured, so any GDAL output would show.
  testing::internal::CaptureStderr();
  CPLError(CE_Failure, CPLE_OutOfMemory, "cannot allocate %d bytes", 42);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // The formatted text of the last report is kept for the loader's own messages.
  EXPECT_EQ(gdal::lastGdalReport(), "cannot allocate 42 bytes");
  // Clears GDAL's error state so later tests start without it.
  CPLErrorReset();
}

// Bands that declare more pixels than memory can hold are refused from their headers,
// before a pixel is read.
class HugeBand final : public BandSource {
 public:
  explicit HugeBand(int number) {
    m_header.name = "huge.tif:" + std::to_string(number);
    // 46000 x 46000 16-bit samples: only the header is given, with no pixels behind it.
    m_header.grid.width = 46000;
    m_header.grid.height = 46000;  // just below the largest band
    m_header.type = SampleType::UInt16;
  }
  const BandHeader& header() const override { return m_header; }
  // The load must refuse from headers alone; a read is recorded as a failure and ends the load.
  BandRaw read(const ReadProgress&) const override {
    ADD_FAILURE() << "read " << m_header.name;
    throw ELoadCancelled();
  }

 private:
  BandHeader m_header;
};

TEST(SceneLoad, SceneThatCannotFitIsRefusedBeforeReading) {
  const std::uint64_t pixels = std::uint64_t{46000} * 46000;
  const std::uint64_t needed = sceneMemoryBytes(pixels, std::vector<int>(7, 2), 0);
  // 46000² = 2,116,000,000 pixels at 7 x 3 + 1 + 4 = 26 bytes a pixel is about 55 GB.
  EXPECT_EQ(needed, pixels * (7 * 3 + 1 + 4));
  const auto available = availableMemoryBytes();
  // The test is skipped when the machine's free memory cannot be found or would hold the scene.
  if (!available || *available >= needed) GTEST_SKIP() << "this machine could hold the scene";
  // The opener ignores its argument and returns seven HugeBands.
  const ArgumentOpener opener = [](const std::string&) {
    OpenedArgument opened;
    for (int i = 1; i <= 7; ++i) opened.bands.push_back(std::make_unique<HugeBand>(i));
    return opened;
  };
  try {
    loadScene({"huge.tif"}, {}, opener);
    FAIL() << "loaded";
  } catch (const ESceneError& e) {
    // This refusal carries no caption.
    EXPECT_STREQ(e.what(), "Not enough memory for this scene.");
    EXPECT_EQ(e.caption(), "");
  }
}

TEST(SceneLoad, MissingFileIsTheReadersOwnError) {
  EXPECT_THROW(
      {
        try {
          // The inner catch checks the message, then rethrows so EXPECT_THROW sees the type.
          load({kData + "/nothere.tif"});
        } catch (const EFOpenError& e) {
          EXPECT_STREQ(e.what(), ("Cannot open file " + kData + "/nothere.tif").c_str());
          throw;
        }
      },
      EFOpenError);
}

// A band that takes GDAL a good while to read on any machine: 6000 x 6000 16-bit samples
// in one DEFLATE strip, which one thread alone can decode.
std::string writeSlowBand(const Scratch& s) {
  gdal::prepareGdal();
  constexpr int kSize = 6000;
  // BLOCKYSIZE equal to the height gives one strip of 72 MB of samples, so decoding cannot be
  // split across threads.
  const char* options[] = {"COMPRESS=DEFLATE", "ZLEVEL=1", "BLOCKYSIZE=6000", nullptr};
  GDALDataset* d = GetGDALDriverManager()->GetDriverByName("GTiff")->Create(
      s.path("slow.tif").c_str(), kSize, kSize, 1, GDT_UInt16, const_cast<char**>(options));
  EXPECT_NE(d, nullptr);
  if (!d) return s.path("slow.tif");
  std::vector<std::uint16_t> samples(std::size_t{kSize} * kSize);
  std::uint32_t state = 12345;
  for (std::uint16_t& v : samples) {
    // A linear congruential step; the top 10 bits (state >> 22) give 0..1023, and adding 1 keeps
    // every sample off 0.
    state = state * 1664525u + 1013904223u;
    v = static_cast<std::uint16_t>(1 + (state >> 22));  // 1..1024: no fill
  }
  EXPECT_EQ(d->GetRasterBand(1)->RasterIO(GF_Write, 0, 0, kSize, kSize, samples.data(), kSize,
                                          kSize, GDT_UInt16, 0, 0, nullptr),
            CE_None);
  GDALClose(d);
  return s.path("slow.tif");
}

TEST(SceneLoad, ReadStopsWhileGdalDecodesAndTheNextReadIsWhole) {
  const Scratch s;
  const std::string path = writeSlowBand(s);
  const SceneLoad whole = load({path});
  // A whole load leaves no read running in the background.
  ASSERT_EQ(gdal::abandonedReadsRunning(), 0u);

  // Told to stop at the first word from the read: it was still decoding then, and is left
  // to end on its own.
  const OpenedArgument opened = gdal::openBandArgument(path);
  std::vector<double> asked;
  // The callback says stop at its first call, while GDAL is still decoding.
  EXPECT_THROW(opened.bands[0]->read([&](double share) {
    asked.push_back(share);
    return false;
  }),
               ELoadCancelled);
  // The cancelled read is abandoned, not waited for: one is still running.
  EXPECT_EQ(gdal::abandonedReadsRunning(), 1u);
  ASSERT_EQ(asked.size(), 1u);
  // The share at that first call shows the read was not finished.
  EXPECT_LT(asked[0], 1.0);

  // The next load waits for it, and reads the same band whole.
  const SceneLoad again = load({path});
  EXPECT_EQ(gdal::abandonedReadsRunning(), 0u);
  ASSERT_EQ(again.layers.size(), 1);
  expectSameLayer(again.layers[0], whole.layers[0]);
  EXPECT_EQ(again.log, whole.log);

  // Left running as the test ends: the process (one per test under ctest) waits for it at
  // exit, before GDAL is torn down.
  EXPECT_THROW(opened.bands[0]->read([](double) { return false; }), ELoadCancelled);
  EXPECT_EQ(gdal::abandonedReadsRunning(), 1u);
}

TEST(SceneLoad, StopsWhileTheLevelsAreMade) {
  // Every band read: from then on the report is asked at the last layer's end, in the QA
  // band's read and in the passes over the samples too.
  for (const bool qaMask : {false, true}) {
    SCOPED_TRACE(qaMask ? "QA mask" : "no QA mask");
    LevelOptions options;
    options.qaMask = qaMask;
    // Counts reports at the last layer with share 1: the band's own end and each later question
    // while the levels are made.
    int afterRead = 0;
    load({kC1 + kL8 + "MTL.txt"}, options,
         [&](int layer, int count, const std::string&, double share) {
           if (layer == count - 1 && share == 1) ++afterRead;
           return true;
         });
    ASSERT_GE(afterRead, 3);  // the band's own end, then the levels' questions
    // Stopping at call 2 hits the first question after the last band is read; stopping at
    // afterRead hits the last question.
    for (const int stopAt : {2, afterRead}) {
      int calls = 0;
      EXPECT_THROW(load({kC1 + kL8 + "MTL.txt"}, options,
                        [&](int layer, int count, const std::string&, double share) {
                          // Returns false only on the stopAt-th report of that kind, which must
                          // cancel the load.
                          return !(layer == count - 1 && share == 1 && ++calls == stopAt);
                        }),
                   ELoadCancelled)
          << "stopped at " << stopAt;
    }
  }
}

}  // namespace
}  // namespace vandrel
