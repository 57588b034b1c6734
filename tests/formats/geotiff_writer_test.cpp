#include "formats/gdal/geotiff_writer.h"

#include <gdal_priv.h>
#include <gdal_rat.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

namespace vandrel::gdal {
namespace {

namespace fs = std::filesystem;

struct Close {
  void operator()(GDALDataset* d) const { GDALClose(d); }
};

class ClassesGeoTiff : public testing::Test {
 protected:
  void SetUp() override {
    m_dir = fs::temp_directory_path() / ("vandrel_classes_tif_" + std::to_string(getpid()));
    fs::create_directories(m_dir);
  }
  void TearDown() override { fs::remove_all(m_dir); }

  // A grid of `w` x `h` pixels, georeferenced, whose pixel k holds class k % (count + 1).
  std::vector<std::int32_t> classMap(int w, int h, std::int32_t count) {
    m_grid.width = w;
    m_grid.height = h;
    m_grid.geoTransform = std::array<double, 6>{500000, 30, 0, 4000000, 0, -30};
    m_grid.crsWkt = "EPSG:32632";
    std::vector<std::int32_t> map(static_cast<std::size_t>(w) * h);
    for (std::size_t k = 0; k < map.size(); ++k)
      map[k] = static_cast<std::int32_t>(k % (static_cast<std::size_t>(count) + 1));
    return map;
  }

  fs::path m_dir;
  BandGrid m_grid;
};

// Column names with XML's special characters, integer and real columns, a column shorter
// than the table: read back by GDAL as written.
TEST_F(ClassesGeoTiff, AttributeTableReadsBackThroughGdal) {
  const std::vector<std::int32_t> map = classMap(4, 3, 3);
  ClassRaster raster{map, 3, {}, {}};
  using Usage = AttributeColumn::Usage;
  raster.table = {{"class", Usage::Value, true, {1, 2, 3}},
                  {"pixels", Usage::PixelCount, true, {3, 3, 3}},
                  {"a&b <\"c\">_mean", Usage::Generic, false, {0.1, 1e-9, 12345.678901234}},
                  {"short", Usage::Generic, true, {7}}};
  const fs::path path = m_dir / "Classes.tif";
  writeClassesGeoTiff(path.string(), raster, m_grid);

  GDALAllRegister();
  std::unique_ptr<GDALDataset, Close> d(
      GDALDataset::Open(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
  ASSERT_TRUE(d);
  const GDALRasterAttributeTable* rat = d->GetRasterBand(1)->GetDefaultRAT();
  ASSERT_TRUE(rat);
  ASSERT_EQ(rat->GetRowCount(), 3);
  ASSERT_EQ(rat->GetColumnCount(), 4);
  EXPECT_STREQ(rat->GetNameOfCol(2), "a&b <\"c\">_mean");
  EXPECT_EQ(rat->GetUsageOfCol(0), GFU_MinMax);
  EXPECT_EQ(rat->GetUsageOfCol(1), GFU_PixelCount);
  EXPECT_EQ(rat->GetTypeOfCol(2), GFT_Real);
  EXPECT_EQ(rat->GetTypeOfCol(3), GFT_Integer);
  EXPECT_EQ(rat->GetValueAsInt(2, 0), 3);
  EXPECT_EQ(rat->GetValueAsDouble(0, 2), 0.1);
  EXPECT_EQ(rat->GetValueAsDouble(1, 2), 1e-9);
  EXPECT_EQ(rat->GetValueAsDouble(2, 2), 12345.678901234);
  EXPECT_EQ(rat->GetValueAsInt(0, 3), 7);
  EXPECT_EQ(rat->GetValueAsInt(2, 3), 0);
}

// The attribute table is written up to kMaxAttributeRows classes and not beyond, as
// classFileNames says.
TEST_F(ClassesGeoTiff, AttributeTableUpToItsLimit) {
  for (const std::int32_t count : {kMaxAttributeRows, kMaxAttributeRows + 1}) {
    const std::vector<std::int32_t> map = classMap(400, 400, count);
    std::vector<double> numbers(static_cast<std::size_t>(count));
    std::iota(numbers.begin(), numbers.end(), 1.0);
    ClassRaster raster{map, count, {}, {{"class", AttributeColumn::Usage::Value, true, numbers}}};
    const fs::path path = m_dir / ("Classes" + std::to_string(count) + ".tif");
    writeClassesGeoTiff(path.string(), raster, m_grid);
    const bool table = count <= kMaxAttributeRows;
    EXPECT_EQ(fs::exists(path.string() + ".aux.xml"), table) << count;
    EXPECT_EQ(classFileNames("Classes.tif", count, true).size(), table ? 2u : 1u) << count;
  }
}

}  // namespace
}  // namespace vandrel::gdal
