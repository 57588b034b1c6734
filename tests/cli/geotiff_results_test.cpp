// The GeoTIFF results and the class table of the Olinda scene, read back with GDAL and checked
// against the class numbers and counts worked out here from the scene's own bands.
#include <gdal_priv.h>
#include <gdal_rat.h>
#include <gtest/gtest.h>
#include <ogr_spatialref.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "log_lines.h"
#include "run_program.h"

namespace vandrel {
namespace {

namespace fs = std::filesystem;

// Scene path built from the compile-time VANDREL_TEST_DATA folder; both tests read this file as
// input and as the reference for grid and pixels.
const std::string kScene = std::string(VANDREL_TEST_DATA) + "/olinda-l7/L7_ETMs.tif";

// Deleter handing datasets back to GDALClose, so every Dataset is closed when it leaves scope,
// also when an ASSERT returns early from a test.
struct Close {
  void operator()(GDALDataset* d) const { GDALClose(d); }
};
using Dataset = std::unique_ptr<GDALDataset, Close>;

// Registers the GDAL drivers before each open; an unreadable path gives an empty Dataset, which
// the tests check with ASSERT_TRUE before use.
Dataset open(const fs::path& path) {
  GDALAllRegister();
  return Dataset(GDALDataset::Open(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
}

// Reads a whole band (GDAL counts bands from 1) and lets RasterIO widen it to 32-bit, so 8-, 16-
// and 32-bit rasters compare as the same vector type; w * h is multiplied in size_t. EXPECT is
// used rather than ASSERT because this function returns a value.
std::vector<std::uint32_t> bandValues(GDALDataset& d, int band) {
  const int w = d.GetRasterXSize(), h = d.GetRasterYSize();
  std::vector<std::uint32_t> v(static_cast<std::size_t>(w) * h);
  EXPECT_EQ(d.GetRasterBand(band)->RasterIO(GF_Read, 0, 0, w, h, v.data(), w, h, GDT_UInt32, 0, 0),
            CE_None);
  return v;
}

// Classes by first occurrence of each tuple of (binned) band values; all-zero is class 0.
struct Expected {
  // One class number per pixel, in raster order, as the class map should hold them.
  std::vector<std::uint32_t> classes;
  // Starts with a zero entry for class 0, which is never counted, so pixels[c] is the count of
  // class c and size() is the class count plus one.
  std::vector<std::uint64_t> pixels{0};  // per class, from 1
};
// With bins = 8, a level of 0 stays 0, 1 to 32 give bin 1, 33 gives 1 + 32 * 8 / 255 = 2, and 255
// gives 1 + 2032 / 255 = 8. With bins = 0 the raw levels form the tuple.
Expected expectedClasses(const std::vector<std::vector<std::uint32_t>>& bands, int bins) {
  Expected e;
  std::map<std::vector<std::uint32_t>, std::uint32_t> classOf;
  for (std::size_t k = 0; k < bands[0].size(); ++k) {
    std::vector<std::uint32_t> tuple;
    bool any = false;
    for (const auto& band : bands) {
      const std::uint32_t l = band[k];
      tuple.push_back(bins == 0 || l == 0 ? l : 1 + (l - 1) * bins / 255);
      any = any || l != 0;
    }
    std::uint32_t c = 0;
    if (any) {
      // The candidate number is classOf.size() + 1, taken before the insert, and emplace keeps an
      // existing entry, so a repeated tuple gets the number of its first occurrence and classes
      // run 1, 2, 3 in order of appearance.
      c = classOf.emplace(tuple, static_cast<std::uint32_t>(classOf.size() + 1)).first->second;
      // A new class always equals pixels.size(), so one push_back makes room for it.
      if (c >= e.pixels.size()) e.pixels.push_back(0);
      ++e.pixels[c];
    }
    e.classes.push_back(c);
  }
  return e;
}

class GeoTiffResults : public testing::TestWithParam<int> {
 protected:
  // The pid and parameter in the folder name keep the two parameter runs apart; remove_all first
  // clears anything left by an earlier run.
  void SetUp() override {
    m_root = fs::temp_directory_path() /
             ("vandrel_geotiff_" + std::to_string(getpid()) + "_" + std::to_string(GetParam()));
    fs::remove_all(m_root);
    fs::create_directories(m_root);
  }
  void TearDown() override { fs::remove_all(m_root); }
  fs::path m_root;
};

// Run with 8 equal bins (545 classes: 16-bit with colours and attribute table) and without
// (117,929 classes: 32-bit class numbers with the attribute table).
TEST_P(GeoTiffResults, KeepTheGridAndHoldTheCompositeAndClasses) {
  const int bins = GetParam();
  std::vector<std::string> args{"-o", "out", "--rgb", "4,3,2", "--no-histograms", "--class-table"};
  if (bins) args.push_back("--bins=" + std::to_string(bins));
  args.push_back(kScene);
  // The scratch folder and the working folder are the same, so the relative "-o out" puts the
  // results under m_root/out.
  const test::ProgramResult r = test::runProgram(VANDREL_CLI, args, m_root, m_root);
  ASSERT_EQ(r.status, 0) << r.err;

  const Dataset scene = open(kScene);
  std::vector<std::vector<std::uint32_t>> bands;
  for (int b = 1; b <= 6; ++b) bands.push_back(bandValues(*scene, b));
  std::array<double, 6> sceneTransform{};
  scene->GetGeoTransform(sceneTransform.data());

  const Dataset composite = open(m_root / "out/CombinedRGB.tif");
  const Dataset classes = open(m_root / "out/Classes.tif");
  ASSERT_TRUE(composite && classes);
  // Both results must carry the scene's spatial reference, its exact geotransform (all six numbers
  // compared exactly) and DEFLATE compression.
  for (GDALDataset* d : {composite.get(), classes.get()}) {
    EXPECT_TRUE(d->GetSpatialRef() && d->GetSpatialRef()->IsSame(scene->GetSpatialRef()));
    std::array<double, 6> t{};
    ASSERT_EQ(d->GetGeoTransform(t.data()), CE_None);
    EXPECT_EQ(t, sceneTransform);
    EXPECT_STREQ(d->GetMetadataItem("COMPRESSION", "IMAGE_STRUCTURE"), "DEFLATE");
  }
  ASSERT_EQ(composite->GetRasterCount(), 3);
  // "--rgb 4,3,2" puts scene band 4 (bands[3]) in red, band 3 in green and band 2 in blue.
  EXPECT_EQ(bandValues(*composite, 1), bands[3]);
  EXPECT_EQ(bandValues(*composite, 2), bands[2]);
  EXPECT_EQ(bandValues(*composite, 3), bands[1]);

  const Expected e = expectedClasses(bands, bins);
  GDALRasterBand* classBand = classes->GetRasterBand(1);
  int hasNoData = 0;
  // No-data is 0, the class given to pixels whose bands are all zero.
  EXPECT_EQ(classBand->GetNoDataValue(&hasNoData), 0.0);
  EXPECT_TRUE(hasNoData);
  // With 8 bins there are few enough classes for 16-bit values and a colour table; without bins
  // the class numbers need 32 bits and there is no colour table.
  EXPECT_EQ(classBand->GetRasterDataType(), bins ? GDT_UInt16 : GDT_UInt32);
  EXPECT_EQ(classBand->GetColorTable() != nullptr, bins != 0);
  EXPECT_EQ(bandValues(*classes, 1), e.classes);

  // classes.csv: one row per class with its count; counts sum to the valid pixels and areas
  // follow the 28.5 m pixels.
  std::istringstream csv(test::fileText(m_root / "out/classes.csv"));
  std::string line;
  std::getline(csv, line);
  // rfind at position 0 is a prefix test: the header must start with these columns.
  EXPECT_EQ(line.rfind("class,pixels,percent,area_m2,area_ha,L7_ETMs.tif_b1_min,", 0), 0u);
  std::uint64_t c = 0, sum = 0, valid = 0;
  for (std::uint64_t p : e.pixels) valid += p;
  while (std::getline(csv, line)) {
    ++c;
    std::vector<std::string> f;
    std::istringstream fields(line);
    for (std::string v; std::getline(fields, v, ',');) f.push_back(v);
    ASSERT_GE(f.size(), 5u) << line;
    // Stops before e.pixels[c] would read past the last class when the file has extra rows.
    ASSERT_LT(c, e.pixels.size());
    EXPECT_EQ(f[0], std::to_string(c));
    EXPECT_EQ(std::stoull(f[1]), e.pixels[c]) << line;
    // Each pixel covers 28.5 × 28.5 = 812.25 m², so 10 pixels give 8122.5 m²; the tolerance allows
    // rounding in the printed value.
    EXPECT_NEAR(std::stod(f[3]), e.pixels[c] * 28.5 * 28.5, 0.01 + e.pixels[c] * 1e-6) << line;
    // Percentages are of the valid (non-zero) pixels, not of the whole scene.
    EXPECT_NEAR(std::stod(f[2]), 100.0 * e.pixels[c] / valid, 1e-6) << line;
    sum += std::stoull(f[1]);
  }
  // Together with the check on f[0], this means each class has exactly one row and there is no row
  // for class 0.
  EXPECT_EQ(c + 1, e.pixels.size());
  EXPECT_EQ(sum, valid);

  // The attribute table beside the class map, 16-bit or 32-bit: the same counts and areas,
  // and the columns' names and kinds.
  const GDALRasterAttributeTable* rat = classBand->GetDefaultRAT();
  ASSERT_TRUE(rat);
  // The table has no row for class 0: row r describes class r + 1.
  ASSERT_EQ(rat->GetRowCount() + 1, static_cast<int>(e.pixels.size()));
  EXPECT_STREQ(rat->GetNameOfCol(3), "area_m2");
  EXPECT_EQ(rat->GetUsageOfCol(0), GFU_MinMax);
  EXPECT_EQ(rat->GetUsageOfCol(1), GFU_PixelCount);
  EXPECT_EQ(rat->GetTypeOfCol(1), GFT_Integer);
  EXPECT_EQ(rat->GetTypeOfCol(3), GFT_Real);
  for (int row = 0; row < rat->GetRowCount(); ++row) {
    ASSERT_EQ(rat->GetValueAsInt(row, 0), row + 1);
    // GetValueAsInt returns an int, so it is widened before being compared with the 64-bit counts.
    ASSERT_EQ(static_cast<std::uint64_t>(rat->GetValueAsInt(row, 1)), e.pixels[row + 1]);
    ASSERT_NEAR(rat->GetValueAsDouble(row, 3), e.pixels[row + 1] * 28.5 * 28.5,
                1e-6 * e.pixels[row + 1]);
  }
}

// Runs the test as "Bins8" and "Bins0"; the parameter 0 adds no --bins argument.
INSTANTIATE_TEST_SUITE_P(Olinda, GeoTiffResults, testing::Values(8, 0),
                         [](const auto& info) { return "Bins" + std::to_string(info.param); });

// The enhanced composite of georeferenced bands is written as GeoTIFF too: on the scene's
// grid, with the pixels of the enhanced BMP, and different from the plain composite.
TEST(EnhancedGeoTiff, KeepsTheGridAndTheBmpPixels) {
  // The folder is removed by the destructor, so an ASSERT that returns early still cleans up.
  struct Scratch {
    fs::path root =
        fs::temp_directory_path() / ("vandrel_enhanced_geotiff_" + std::to_string(getpid()));
    Scratch() {
      fs::remove_all(root);
      fs::create_directories(root);
    }
    ~Scratch() { fs::remove_all(root); }
  } scratch;
  const fs::path& m_root = scratch.root;
  // "--no-classify" leaves only the composites, and "--enhance clip:2" asks for the enhanced one
  // next to the plain one.
  const test::ProgramResult r = test::runProgram(VANDREL_CLI,
                                                 {"-o", "out", "--rgb", "4,3,2", "--no-classify",
                                                  "--no-histograms", "--enhance", "clip:2", kScene},
                                                 m_root, m_root);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("CombinedRGB_enhanced.tif saved."), std::string::npos) << r.out;

  const Dataset scene = open(kScene);
  const Dataset tiff = open(m_root / "out/CombinedRGB_enhanced.tif");
  const Dataset bmp = open(m_root / "out/CombinedRGB_enhanced.bmp");
  const Dataset plain = open(m_root / "out/CombinedRGB.tif");
  ASSERT_TRUE(scene && tiff && bmp && plain);
  EXPECT_TRUE(tiff->GetSpatialRef() && tiff->GetSpatialRef()->IsSame(scene->GetSpatialRef()));
  std::array<double, 6> sceneTransform{}, t{};
  scene->GetGeoTransform(sceneTransform.data());
  ASSERT_EQ(tiff->GetGeoTransform(t.data()), CE_None);
  EXPECT_EQ(t, sceneTransform);
  ASSERT_EQ(tiff->GetRasterCount(), 3);
  ASSERT_EQ(bmp->GetRasterCount(), 3);
  // The GeoTIFF must match the enhanced BMP pixel for pixel yet differ from the plain composite,
  // which shows that the enhancement reached the GeoTIFF.
  for (int b = 1; b <= 3; ++b) {
    EXPECT_EQ(bandValues(*tiff, b), bandValues(*bmp, b)) << "band " << b;
    EXPECT_NE(bandValues(*tiff, b), bandValues(*plain, b)) << "band " << b;
  }
}

}  // namespace
}  // namespace vandrel
