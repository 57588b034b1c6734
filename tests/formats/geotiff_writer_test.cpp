#include "formats/gdal/geotiff_writer.h"

#include <gdal_priv.h>
#include <gdal_rat.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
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

// The composite's overviews, every band in its place: each pixel the rounded mean of the up
// to 2 x 2 pixels it covers (1 x 2, 2 x 1 or 1 x 1 at an odd width's and height's last column
// and row) of the image a level above; the full image reads back as drawn.
TEST_F(ClassesGeoTiff, CompositeOverviewsAreBoxMeans) {
  const int w = 1101, h = 1031;
  classMap(w, h, 1);
  Raster composite(w, h, clBlack);
  const auto source = [](int x, int y, int b) {
    return b == 0 ? (x * 7 + y * 13) & 255 : b == 1 ? (x * y) & 255 : ((x ^ y) * 3) & 255;
  };
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      composite.setPixel(x, y, RGB(source(x, y, 0), source(x, y, 1), source(x, y, 2)));
  const fs::path path = m_dir / "CombinedRGB.tif";
  writeCompositeGeoTiff(path.string(), composite, m_grid);

  GDALAllRegister();
  std::unique_ptr<GDALDataset, Close> d(
      GDALDataset::Open(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
  ASSERT_TRUE(d);
  const auto read = [](GDALRasterBand* band) {
    const int bw = band->GetXSize(), bh = band->GetYSize();
    std::vector<int> pixels(static_cast<std::size_t>(bw) * bh);
    EXPECT_EQ(band->RasterIO(GF_Read, 0, 0, bw, bh, pixels.data(), bw, bh, GDT_Int32, 0, 0),
              CE_None);
    return pixels;
  };
  for (int b = 0; b < 3; ++b) {
    GDALRasterBand* full = d->GetRasterBand(b + 1);
    std::vector<int> above = read(full);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        ASSERT_EQ(above[static_cast<std::size_t>(y) * w + x], source(x, y, b)) << x << "," << y;
    ASSERT_EQ(full->GetOverviewCount(), 2);
    int aw = w, ah = h;
    for (int level = 0; level < 2; ++level) {
      GDALRasterBand* overview = full->GetOverview(level);
      const int ow = overview->GetXSize(), oh = overview->GetYSize();
      ASSERT_EQ(ow, (aw + 1) / 2);
      ASSERT_EQ(oh, (ah + 1) / 2);
      const std::vector<int> small = read(overview);
      for (int oy = 0; oy < oh; ++oy)
        for (int ox = 0; ox < ow; ++ox) {
          int sum = 0, n = 0;
          for (int y = 2 * oy; y < std::min(ah, 2 * oy + 2); ++y)
            for (int x = 2 * ox; x < std::min(aw, 2 * ox + 2); ++x, ++n)
              sum += above[static_cast<std::size_t>(y) * aw + x];
          ASSERT_EQ(small[static_cast<std::size_t>(oy) * ow + ox], (sum + n / 2) / n)
              << b << " " << level << " " << ox << "," << oy;
        }
      above = small;
      aw = ow;
      ah = oh;
    }
  }
}

}  // namespace
}  // namespace vandrel::gdal
