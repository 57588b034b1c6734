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
#include <numbers>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "log_lines.h"
#include "run_program.h"

namespace vandrel {
namespace {

namespace fs = std::filesystem;

const std::string kScene = std::string(VANDREL_TEST_DATA) + "/olinda-l7/L7_ETMs.tif";

struct Close {
  void operator()(GDALDataset* d) const { GDALClose(d); }
};
using Dataset = std::unique_ptr<GDALDataset, Close>;

Dataset open(const fs::path& path) {
  GDALAllRegister();
  return Dataset(GDALDataset::Open(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
}

std::vector<std::uint32_t> bandValues(GDALDataset& d, int band) {
  const int w = d.GetRasterXSize(), h = d.GetRasterYSize();
  std::vector<std::uint32_t> v(static_cast<std::size_t>(w) * h);
  EXPECT_EQ(d.GetRasterBand(band)->RasterIO(GF_Read, 0, 0, w, h, v.data(), w, h, GDT_UInt32, 0, 0),
            CE_None);
  return v;
}

// Classes by first occurrence of each tuple of (binned) band values; all-zero is class 0.
struct Expected {
  std::vector<std::uint32_t> classes;
  std::vector<std::uint64_t> pixels{0};  // per class, from 1
};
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
      c = classOf.emplace(tuple, static_cast<std::uint32_t>(classOf.size() + 1)).first->second;
      if (c >= e.pixels.size()) e.pixels.push_back(0);
      ++e.pixels[c];
    }
    e.classes.push_back(c);
  }
  return e;
}

class GeoTiffResults : public testing::TestWithParam<int> {
 protected:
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
  for (GDALDataset* d : {composite.get(), classes.get()}) {
    EXPECT_TRUE(d->GetSpatialRef() && d->GetSpatialRef()->IsSame(scene->GetSpatialRef()));
    std::array<double, 6> t{};
    ASSERT_EQ(d->GetGeoTransform(t.data()), CE_None);
    EXPECT_EQ(t, sceneTransform);
    EXPECT_STREQ(d->GetMetadataItem("COMPRESSION", "IMAGE_STRUCTURE"), "DEFLATE");
  }
  ASSERT_EQ(composite->GetRasterCount(), 3);
  EXPECT_EQ(bandValues(*composite, 1), bands[3]);
  EXPECT_EQ(bandValues(*composite, 2), bands[2]);
  EXPECT_EQ(bandValues(*composite, 3), bands[1]);

  const Expected e = expectedClasses(bands, bins);
  GDALRasterBand* classBand = classes->GetRasterBand(1);
  int hasNoData = 0;
  EXPECT_EQ(classBand->GetNoDataValue(&hasNoData), 0.0);
  EXPECT_TRUE(hasNoData);
  EXPECT_EQ(classBand->GetRasterDataType(), bins ? GDT_UInt16 : GDT_UInt32);
  // One colour per class value, fill transparent.
  const GDALColorTable* colors = classBand->GetColorTable();
  ASSERT_EQ(colors != nullptr, bins != 0);
  if (colors) {
    EXPECT_EQ(colors->GetColorEntryCount(), static_cast<int>(e.pixels.size()));
    EXPECT_EQ(colors->GetColorEntry(0)->c4, 0);
  }
  EXPECT_EQ(bandValues(*classes, 1), e.classes);

  // The composite's mask is the fill of the classification: valid wherever a band is not 0,
  // whatever colour the composite has there.
  GDALRasterBand* red = composite->GetRasterBand(1);
  EXPECT_EQ(red->GetMaskFlags(), GMF_PER_DATASET);
  std::vector<std::uint8_t> mask(e.classes.size());
  ASSERT_EQ(red->GetMaskBand()->RasterIO(GF_Read, 0, 0, composite->GetRasterXSize(),
                                         composite->GetRasterYSize(), mask.data(),
                                         composite->GetRasterXSize(),
                                         composite->GetRasterYSize(), GDT_Byte, 0, 0),
            CE_None);
  std::size_t fill = 0;
  for (std::size_t k = 0; k < mask.size(); ++k) {
    ASSERT_EQ(mask[k], e.classes[k] == 0 ? 0 : 255) << k;
    fill += e.classes[k] == 0;
  }

  // The BMPs lie where the scene lies: a world file and the coordinate system beside each.
  for (const char* bmp : {"CombinedRGB.bmp", "ClassifiedRGB24.bmp", "ClassifiedRGB24_OR_RGB.bmp",
                          "ClassifiedRGB24_AND_RGB.bmp"}) {
    const Dataset image = open(m_root / "out" / bmp);
    ASSERT_TRUE(image) << bmp;
    std::array<double, 6> t{};
    ASSERT_EQ(image->GetGeoTransform(t.data()), CE_None) << bmp;
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(t[i], sceneTransform[i], 1e-9) << bmp << " " << i;
    EXPECT_TRUE(image->GetSpatialRef() && image->GetSpatialRef()->IsSame(scene->GetSpatialRef()))
        << bmp;
  }

  // classes.csv: one row per class with its count; counts sum to the valid pixels and areas
  // follow the 28.5 m pixels.
  std::istringstream csv(test::fileText(m_root / "out/classes.csv"));
  std::string line;
  std::getline(csv, line);
  EXPECT_EQ(line.rfind("class,pixels,percent,area_m2,area_ha,L7_ETMs_b1_min,L7_ETMs_b1_max,"
                       "L7_ETMs_b1_mean,L7_ETMs_b2_min,",
                       0),
            0u)
      << line;
  std::uint64_t c = 0, sum = 0, valid = 0;
  for (std::uint64_t p : e.pixels) valid += p;
  while (std::getline(csv, line)) {
    ++c;
    std::vector<std::string> f;
    std::istringstream fields(line);
    for (std::string v; std::getline(fields, v, ',');) f.push_back(v);
    ASSERT_GE(f.size(), 5u) << line;
    ASSERT_LT(c, e.pixels.size());
    EXPECT_EQ(f[0], std::to_string(c));
    EXPECT_EQ(std::stoull(f[1]), e.pixels[c]) << line;
    EXPECT_NEAR(std::stod(f[3]), e.pixels[c] * 28.5 * 28.5, 0.01 + e.pixels[c] * 1e-6) << line;
    EXPECT_NEAR(std::stod(f[2]), 100.0 * e.pixels[c] / valid, 1e-6) << line;
    sum += std::stoull(f[1]);
  }
  EXPECT_EQ(c + 1, e.pixels.size());
  EXPECT_EQ(sum, valid);

  // The attribute table beside the class map, 16-bit or 32-bit: a row per class value from 0
  // (fill) on, so that the row is the value, with its name, the same counts and areas, and the
  // columns' names and kinds.
  const GDALRasterAttributeTable* rat = classBand->GetDefaultRAT();
  ASSERT_TRUE(rat);
  ASSERT_EQ(rat->GetRowCount(), static_cast<int>(e.pixels.size()));
  EXPECT_STREQ(rat->GetNameOfCol(0), "class");
  EXPECT_STREQ(rat->GetNameOfCol(1), "Name");
  EXPECT_STREQ(rat->GetNameOfCol(4), "area_m2");
  EXPECT_EQ(rat->GetUsageOfCol(0), GFU_MinMax);
  EXPECT_EQ(rat->GetUsageOfCol(1), GFU_Name);
  EXPECT_EQ(rat->GetUsageOfCol(2), GFU_PixelCount);
  EXPECT_EQ(rat->GetTypeOfCol(1), GFT_String);
  EXPECT_EQ(rat->GetTypeOfCol(2), GFT_Integer);
  EXPECT_EQ(rat->GetTypeOfCol(4), GFT_Real);
  EXPECT_STREQ(rat->GetValueAsString(0, 1), "fill");
  for (const int value : {1, 2, rat->GetRowCount() - 1})
    EXPECT_EQ(rat->GetRowOfValue(value), value);
  EXPECT_EQ(static_cast<std::size_t>(rat->GetValueAsInt(0, 2)), fill);
  for (int row = 1; row < rat->GetRowCount(); ++row) {
    ASSERT_EQ(rat->GetValueAsInt(row, 0), row);
    ASSERT_EQ(rat->GetValueAsString(row, 1), "class " + std::to_string(row));
    ASSERT_EQ(static_cast<std::uint64_t>(rat->GetValueAsInt(row, 2)), e.pixels[row]);
    ASSERT_NEAR(rat->GetValueAsDouble(row, 4), e.pixels[row] * 28.5 * 28.5,
                1e-6 * e.pixels[row]);
  }
}

INSTANTIATE_TEST_SUITE_P(Olinda, GeoTiffResults, testing::Values(8, 0),
                         [](const auto& info) { return "Bins" + std::to_string(info.param); });

// The reflectance columns of a Landsat product say their kind and hold it: top-of-atmosphere
// at Level-1 ((M x mean + A) / sin(sun elevation)), surface reflectance at Level-2 (M x mean +
// A), in classes.csv and the attribute table alike; columns go by the product's band names.
struct ReflectanceCase {
  const char* name;
  std::string mtl;
  std::string band;    // the first band's name
  std::string column;  // its reflectance column
  double mult, add, sunElevation;
  bool fill;  // whether the scene has fill
};
void PrintTo(const ReflectanceCase& c, std::ostream* os) { *os << c.name; }
class Reflectance : public testing::TestWithParam<ReflectanceCase> {};

TEST_P(Reflectance, ColumnsSayWhichAndHoldIt) {
  const ReflectanceCase& c = GetParam();
  const fs::path root =
      fs::temp_directory_path() / ("vandrel_reflectance_" + std::to_string(getpid()) + c.name);
  fs::remove_all(root);
  fs::create_directories(root);
  const test::ProgramResult r = test::runProgram(
      VANDREL_CLI,
      {"-o", "out", "--no-histograms", "--class-table", std::string(VANDREL_TEST_DATA) + c.mtl},
      root, root);
  ASSERT_EQ(r.status, 0) << r.err;
  std::istringstream csv(test::fileText(root / "out/classes.csv"));
  std::string header, row;
  std::getline(csv, header);
  std::getline(csv, row);
  const std::string start = "class,pixels,percent,area_m2,area_ha," + c.band + "_min," + c.band +
                            "_max," + c.band + "_mean," + c.column + ",";
  EXPECT_EQ(header.rfind(start, 0), 0u) << header;
  std::vector<std::string> f;
  std::istringstream fields(row);
  for (std::string v; std::getline(fields, v, ',');) f.push_back(v);
  ASSERT_GT(f.size(), 8u);
  const double sine = std::sin(c.sunElevation * std::numbers::pi / 180);
  const double expected = (std::stod(f[7]) * c.mult + c.add) / sine;
  EXPECT_NEAR(std::stod(f[8]), expected, 2e-6) << row;

  const Dataset classes = open(root / "out/Classes.tif");
  ASSERT_TRUE(classes);
  const GDALRasterAttributeTable* rat = classes->GetRasterBand(1)->GetDefaultRAT();
  ASSERT_TRUE(rat);
  EXPECT_STREQ(rat->GetNameOfCol(9), c.column.c_str());
  EXPECT_NEAR(rat->GetValueAsDouble(1, 9), expected, 2e-6);

  // The scene's fill (0 in the Landsat bands) is class 0, masked in the composite, and the
  // table's row 0.
  const Dataset composite = open(root / "out/CombinedRGB.tif");
  ASSERT_TRUE(composite);
  const std::vector<std::uint32_t> numbers = bandValues(*classes, 1);
  const int w = composite->GetRasterXSize(), h = composite->GetRasterYSize();
  std::vector<std::uint8_t> mask(numbers.size());
  ASSERT_EQ(composite->GetRasterBand(2)->GetMaskBand()->RasterIO(GF_Read, 0, 0, w, h, mask.data(),
                                                                w, h, GDT_Byte, 0, 0),
            CE_None);
  int fill = 0;
  for (std::size_t k = 0; k < mask.size(); ++k) {
    ASSERT_EQ(mask[k], numbers[k] == 0 ? 0 : 255) << k;
    fill += numbers[k] == 0;
  }
  EXPECT_EQ(fill > 0, c.fill);
  EXPECT_EQ(rat->GetValueAsInt(0, 2), fill);
  fs::remove_all(root);
}

INSTANTIATE_TEST_SUITE_P(
    Landsat, Reflectance,
    testing::Values(
        ReflectanceCase{"Level1", "/landsat-c1-subset/LC08_L1TP_195025_20130707_20170503_01_T1_MTL.txt",
                        "B1", "B1_toa_reflectance", 2e-5, -0.1, 58.99675180, false},
        ReflectanceCase{"Level2",
                        "/landsat-c2-l2/LC08_L2SP_195025_20130707_20200912_02_T1_MTL.txt",
                        "SR_B1", "SR_B1_sr_reflectance", 2.75e-5, -0.2, 90, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Band files whose names hold control characters, a line break and bytes that are not UTF-8:
// the attribute table is still well-formed XML in UTF-8 (its columns read back by GDAL) and
// classes.csv still RFC 4180 text in UTF-8 with one header field per column.
TEST(HostileNames, GiveWellFormedTablesAndXml) {
  const fs::path root =
      fs::temp_directory_path() / ("vandrel_hostile_names_" + std::to_string(getpid()));
  fs::remove_all(root);
  fs::create_directories(root);
  const std::string scene =
      std::string(VANDREL_TEST_DATA) + "/landsat-c1-subset/LC08_L1TP_195025_20130707_20170503_01_T1_B";
  const std::string names[] = {"a\x01\x1b[2J\xff.tif", "b\n\"x\",y\xc3(.tif", "c&<d>\x7f.tif"};
  std::vector<std::string> args{"-o", "out", "--no-histograms", "--class-table", "--"};
  for (int b = 0; b < 3; ++b) {
    fs::copy_file(scene + std::to_string(b + 2) + ".TIF", root / names[b]);
    args.push_back(names[b]);
  }
  const test::ProgramResult r = test::runProgram(VANDREL_CLI, args, root, root);
  ASSERT_EQ(r.status, 0) << r.err;

  const std::string xml = test::fileText(root / "out/Classes.tif.aux.xml");
  EXPECT_TRUE(CPLIsUTF8(xml.c_str(), static_cast<int>(xml.size())));
  for (char ch : xml) ASSERT_TRUE(static_cast<unsigned char>(ch) >= 0x20 || ch == '\n');
  const Dataset classes = open(root / "out/Classes.tif");
  ASSERT_TRUE(classes);
  const GDALRasterAttributeTable* rat = classes->GetRasterBand(1)->GetDefaultRAT();
  ASSERT_TRUE(rat);
  const std::string replaced = "\xef\xbf\xbd";
  EXPECT_EQ(std::string(rat->GetNameOfCol(6)), "a" + replaced + replaced + "[2J" + replaced + "_min");
  EXPECT_EQ(std::string(rat->GetNameOfCol(9)), "b" + replaced + "\"x\",y" + replaced + "(_min");
  EXPECT_EQ(std::string(rat->GetNameOfCol(12)), "c&<d>" + replaced + "_min");

  const std::string csv = test::fileText(root / "out/classes.csv");
  const std::string header = csv.substr(0, csv.find("\r\n"));
  for (char ch : header) ASSERT_GE(static_cast<unsigned char>(ch), 0x20) << header;
  EXPECT_NE(header.find(",\"b" + replaced + "\"\"x\"\",y" + replaced + "(_min\","), std::string::npos)
      << header;
  fs::remove_all(root);
}

// The enhanced composite of georeferenced bands is written as GeoTIFF too: on the scene's
// grid, with the pixels of the enhanced BMP, and different from the plain composite.
TEST(EnhancedGeoTiff, KeepsTheGridAndTheBmpPixels) {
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
  for (int b = 1; b <= 3; ++b) {
    EXPECT_EQ(bandValues(*tiff, b), bandValues(*bmp, b)) << "band " << b;
    EXPECT_NE(bandValues(*tiff, b), bandValues(*plain, b)) << "band " << b;
  }
}

}  // namespace
}  // namespace vandrel
