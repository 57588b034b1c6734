#include "formats/gdal/geotiff_writer.h"

#include <gdal_priv.h>
#include <gdal_rat.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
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

std::unique_ptr<GDALDataset, Close> open(const fs::path& path) {
  GDALAllRegister();
  return std::unique_ptr<GDALDataset, Close>(
      GDALDataset::Open(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
}

// Rows from 0 (fill) on, so that the row is the class value; a Name column; column names and
// names with XML's special characters, control bytes, NUL and bytes that are not UTF-8; integer
// and real columns, a column shorter than the table: read back by GDAL, every text well-formed
// UTF-8 and the rest as written.
TEST_F(ClassesGeoTiff, AttributeTableReadsBackThroughGdal) {
  const std::vector<std::int32_t> map = classMap(4, 3, 3);
  ClassRaster raster{map, 3, {}, {}};
  using Usage = AttributeColumn::Usage;
  using namespace std::string_literals;
  const std::string hostile = "a&b <\"c\">\x01\x1b\n\r\t\x7f\xff\xc3(\xed\xa0\x80\xef\xbf\xbe"
                              "x\0y"s;
  raster.table = {{"class", Usage::Value, true, {0, 1, 2, 3}, {}},
                  {"Name", Usage::Name, false, {}, {"fill", "class 1", hostile, "Ærø ü"}},
                  {"pixels", Usage::PixelCount, true, {3, 3, 3, 3}, {}},
                  {hostile + "_mean", Usage::Generic, false, {0, 0.1, 1e-9, 12345.678901234}, {}},
                  {"short", Usage::Generic, true, {0, 7}, {}}};
  const fs::path path = m_dir / "Classes.tif";
  writeClassesGeoTiff(path.string(), raster, m_grid);

  // XML 1.0 text: UTF-8 whose only control characters are the line ends of the layout.
  std::ifstream aux(path.string() + ".aux.xml", std::ios::binary);
  const std::string xml((std::istreambuf_iterator<char>(aux)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(CPLIsUTF8(xml.c_str(), static_cast<int>(xml.size())));
  for (char ch : xml) ASSERT_TRUE(static_cast<unsigned char>(ch) >= 0x20 || ch == '\n') << xml;

  const auto d = open(path);
  ASSERT_TRUE(d);
  const GDALRasterAttributeTable* rat = d->GetRasterBand(1)->GetDefaultRAT();
  ASSERT_TRUE(rat);
  ASSERT_EQ(rat->GetRowCount(), 4);
  ASSERT_EQ(rat->GetColumnCount(), 5);
  const std::string replaced = "\xef\xbf\xbd";
  EXPECT_TRUE(CPLIsUTF8(rat->GetNameOfCol(3), -1));
  EXPECT_EQ(std::string(rat->GetNameOfCol(3)).rfind("a&b <\"c\">", 0), 0u);
  EXPECT_EQ(std::string(rat->GetNameOfCol(3)).find_first_of("\x01\x1b\n\r\t"), std::string::npos);
  EXPECT_EQ(rat->GetUsageOfCol(0), GFU_MinMax);
  EXPECT_EQ(rat->GetUsageOfCol(1), GFU_Name);
  EXPECT_EQ(rat->GetTypeOfCol(1), GFT_String);
  EXPECT_EQ(rat->GetUsageOfCol(2), GFU_PixelCount);
  EXPECT_EQ(rat->GetTypeOfCol(3), GFT_Real);
  EXPECT_EQ(rat->GetTypeOfCol(4), GFT_Integer);
  for (int row = 0; row < 4; ++row) EXPECT_EQ(rat->GetValueAsInt(row, 0), row);
  EXPECT_STREQ(rat->GetValueAsString(0, 1), "fill");
  EXPECT_STREQ(rat->GetValueAsString(1, 1), "class 1");
  EXPECT_STREQ(rat->GetValueAsString(3, 1), "Ærø ü");
  const std::string name = rat->GetValueAsString(2, 1);
  EXPECT_TRUE(CPLIsUTF8(name.c_str(), -1)) << name;
  EXPECT_EQ(name.rfind("a&b <\"c\">", 0), 0u) << name;
  EXPECT_NE(name.find("x" + replaced + "y"), std::string::npos) << name;  // NUL kept out
  EXPECT_EQ(rat->GetValueAsDouble(1, 3), 0.1);
  EXPECT_EQ(rat->GetValueAsDouble(2, 3), 1e-9);
  EXPECT_EQ(rat->GetValueAsDouble(3, 3), 12345.678901234);
  EXPECT_EQ(rat->GetValueAsInt(1, 4), 7);
  EXPECT_EQ(rat->GetValueAsInt(3, 4), 0);
}

// The attribute table is written up to kMaxAttributeRows classes and not beyond, as
// classFileNames says.
TEST_F(ClassesGeoTiff, AttributeTableUpToItsLimit) {
  for (const std::int32_t count : {kMaxAttributeRows, kMaxAttributeRows + 1}) {
    const std::vector<std::int32_t> map = classMap(400, 400, count);
    std::vector<double> numbers(static_cast<std::size_t>(count) + 1);
    std::iota(numbers.begin(), numbers.end(), 0.0);
    ClassRaster raster{map, count, {}, {{"class", AttributeColumn::Usage::Value, true, numbers, {}}}};
    const fs::path path = m_dir / ("Classes" + std::to_string(count) + ".tif");
    writeClassesGeoTiff(path.string(), raster, m_grid);
    const bool table = count <= kMaxAttributeRows;
    EXPECT_EQ(fs::exists(path.string() + ".aux.xml"), table) << count;
    EXPECT_EQ(classFileNames("Classes.tif", raster).size(), table ? 2u : 1u) << count;
  }
}

// The sample type and colour table follow the class count: up to 255 classes Byte with a
// colour table of 256 entries in the image, up to 65,535 UInt16 with one entry per class value
// (kept beside the image: a TIFF colour table of 16-bit samples holds 65,536), beyond UInt32
// without colours. Every entry is the palette's, fill transparent; the values read back.
struct TypeCase {
  std::int32_t count;
  GDALDataType type;
  int entries;  // 0: no colour table
};

class ClassMapType : public ClassesGeoTiff, public testing::WithParamInterface<TypeCase> {};

TEST_P(ClassMapType, FollowsTheClassCount) {
  const TypeCase c = GetParam();
  const int side = c.count < 1000 ? 41 : 257;
  const std::vector<std::int32_t> map = classMap(side, side, c.count);
  std::vector<TColor> palette(static_cast<std::size_t>(c.count) + 1);
  for (std::size_t k = 1; k < palette.size(); ++k)
    palette[k] = static_cast<TColor>((k * 2654435761u) & 0xFFFFFF);
  ClassRaster raster{map, c.count, palette, {}};
  const fs::path path = m_dir / ("Classes" + std::to_string(c.count) + ".tif");
  writeClassesGeoTiff(path.string(), raster, m_grid);
  EXPECT_EQ(fs::exists(path.string() + ".aux.xml"), c.type == GDT_UInt16);
  EXPECT_EQ(classFileNames("Classes.tif", raster).size(), c.type == GDT_UInt16 ? 2u : 1u);
  if (c.count == 33) {
    EXPECT_LT(fs::file_size(path), 20000u);  // no table of 65,536 colours
  }

  const auto d = open(path);
  ASSERT_TRUE(d);
  GDALRasterBand* band = d->GetRasterBand(1);
  EXPECT_EQ(band->GetRasterDataType(), c.type);
  std::vector<std::int32_t> values(map.size());
  ASSERT_EQ(band->RasterIO(GF_Read, 0, 0, side, side, values.data(), side, side, GDT_Int32, 0, 0),
            CE_None);
  EXPECT_EQ(values, map);
  const GDALColorTable* table = band->GetColorTable();
  ASSERT_EQ(table != nullptr, c.entries > 0);
  if (!table) return;
  EXPECT_EQ(band->GetColorInterpretation(), GCI_PaletteIndex);
  ASSERT_EQ(table->GetColorEntryCount(), c.entries);
  for (std::int32_t k = 1; k <= c.count; ++k) {
    const GDALColorEntry* e = table->GetColorEntry(k);
    ASSERT_EQ(RGB(e->c1, e->c2, e->c3), palette[static_cast<std::size_t>(k)]) << k;
  }
  if (c.type == GDT_UInt16) {
    EXPECT_EQ(table->GetColorEntry(0)->c4, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(ClassesGeoTiff, ClassMapType,
                         testing::Values(TypeCase{33, GDT_Byte, 256}, TypeCase{255, GDT_Byte, 256},
                                         TypeCase{256, GDT_UInt16, 257},
                                         TypeCase{65535, GDT_UInt16, 65536},
                                         TypeCase{65536, GDT_UInt32, 0}),
                         [](const auto& info) { return "Classes" + std::to_string(info.param.count); });

// The composite's mask marks fill, one mask for the three bands, kept through the copy into a
// Cloud Optimised GeoTIFF: a valid pixel is never masked, black or not, and fill always is.
TEST_F(ClassesGeoTiff, CompositeMaskMarksFillOnly) {
  const int w = 37, h = 23;
  classMap(w, h, 1);
  Raster composite(w, h, clBlack);
  std::vector<std::uint8_t> valid(static_cast<std::size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Fill is black; a third of the valid pixels are black as well.
      const bool fill = (x + 2 * y) % 5 == 0;
      valid[static_cast<std::size_t>(y) * w + x] = fill ? 0 : 255;
      if (!fill && x % 3 != 0) composite.setPixel(x, y, RGB(x * 5, y * 9, 77));
    }
  const fs::path path = m_dir / "CombinedRGB.tif";
  writeCompositeGeoTiff(path.string(), composite, m_grid, valid);
  const auto d = open(path);
  ASSERT_TRUE(d);
  ASSERT_EQ(d->GetRasterCount(), 3);
  for (int b = 1; b <= 3; ++b) {
    GDALRasterBand* band = d->GetRasterBand(b);
    EXPECT_EQ(band->GetMaskFlags(), GMF_PER_DATASET) << b;
    std::vector<std::uint8_t> mask(valid.size());
    ASSERT_EQ(band->GetMaskBand()->RasterIO(GF_Read, 0, 0, w, h, mask.data(), w, h, GDT_Byte, 0,
                                            0),
              CE_None);
    EXPECT_EQ(mask, valid) << b;
  }
  // Without a mask, none: every pixel counts.
  writeCompositeGeoTiff(path.string(), composite, m_grid);
  EXPECT_EQ(open(path)->GetRasterBand(1)->GetMaskFlags(), GMF_ALL_VALID);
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
