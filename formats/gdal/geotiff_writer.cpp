#include "formats/gdal/geotiff_writer.h"

#include <cpl_vsi.h>
#include <gdal_priv.h>
#include <gdal_rat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <functional>
#include <memory>
#include <mutex>

#include "core/bmp.h"
#include "core/errors.h"
#include "core/layers.h"

namespace vandrel::gdal {
namespace {

struct CloseDataset {
  void operator()(GDALDataset* d) const { GDALClose(d); }
};
using Dataset = std::unique_ptr<GDALDataset, CloseDataset>;

void registerDrivers() {
  static std::once_flag registered;
  std::call_once(registered, [] { GDALAllRegister(); });
}

// A folder of GDAL's in-memory file system of its own, removed with everything in it.
class MemoryFolder {
 public:
  MemoryFolder() {
    static std::atomic<unsigned> next{0};
    m_path = "/vsimem/vandrel_" + std::to_string(getpid()) + "_" + std::to_string(next++);
  }
  ~MemoryFolder() { VSIRmdirRecursive(m_path.c_str()); }
  MemoryFolder(const MemoryFolder&) = delete;
  MemoryFolder& operator=(const MemoryFolder&) = delete;
  std::string file(const std::string& name) const { return m_path + "/" + name; }

 private:
  std::string m_path;
};

// The bytes of an in-memory file, taken from it.
std::shared_ptr<const std::uint8_t> takeMemoryFile(const std::string& memoryPath, std::size_t& size,
                                                   const std::string& path) {
  vsi_l_offset length = 0;
  GByte* data = VSIGetMemFileBuffer(memoryPath.c_str(), &length, TRUE);
  if (!data) throw EFCreateError(path);
  size = static_cast<std::size_t>(length);
  return std::shared_ptr<const std::uint8_t>(
      data, [](const std::uint8_t* p) { VSIFree(const_cast<std::uint8_t*>(p)); });
}

// An in-memory dataset of the grid's size and place with `bands` bands of `type`.
Dataset memoryDataset(const BandGrid& grid, int bands, GDALDataType type) {
  registerDrivers();
  GDALDriver* mem = GetGDALDriverManager()->GetDriverByName("MEM");
  if (!mem) throw std::runtime_error("GDAL has no MEM driver");
  Dataset d(mem->Create("", grid.width, grid.height, bands, type, nullptr));
  if (!d)
    throw std::runtime_error("GDAL cannot make an image of " + std::to_string(grid.width) + " x " +
                             std::to_string(grid.height) + " pixels");
  if (grid.geoTransform) {
    std::array<double, 6> g = *grid.geoTransform;
    d->SetGeoTransform(g.data());
  }
  if (!grid.crsWkt.empty()) d->SetProjection(grid.crsWkt.c_str());
  return d;
}

constexpr char kDeflateLevel[] = "1";

// Adds to `d` a band of `type` whose pixels are read where they are, `pixelOffset` bytes
// apart in rows `lineOffset` bytes apart, which must outlive `d`: no copy of a full scene.
void addBandOver(GDALDataset& d, GDALDataType type, const void* pixels, int pixelOffset,
                 std::size_t lineOffset, const std::string& path) {
  // CPLPrintPointer writes no terminating zero: whatever followed in the buffer was read as
  // more digits of the address now and then.
  char pointer[64] = {};
  CPLPrintPointer(pointer, const_cast<void*>(pixels), sizeof pointer - 1);
  CPLStringList options;
  options.SetNameValue("DATAPOINTER", pointer);
  options.SetNameValue("PIXELOFFSET", std::to_string(pixelOffset).c_str());
  options.SetNameValue("LINEOFFSET", std::to_string(lineOffset).c_str());
  if (d.AddBand(type, options.List()) != CE_None) throw EFCreateError(path);
}

// Gives the in-memory `source` the overviews the COG driver would make (each half the size of
// the one before, down to one block of 512), which it then takes as they are: made by the
// driver, they went through a compressed temporary file first, a quarter longer in all.
// `resampling` is GDAL's name of how they are made; "NONE" leaves them to be filled.
void addOverviews(GDALDataset& source, const char* resampling, const std::string& path) {
  std::vector<int> factors;
  for (int f = 2;
       source.GetRasterXSize() / (f / 2) > 512 || source.GetRasterYSize() / (f / 2) > 512; f *= 2)
    factors.push_back(f);
  if (!factors.empty() && GDALBuildOverviews(GDALDataset::ToHandle(&source), resampling,
                                             static_cast<int>(factors.size()), factors.data(), 0,
                                             nullptr, nullptr, nullptr) != CE_None)
    throw EFCreateError(path);
}

// A band of bytes, `step` bytes apart in rows `stride` bytes apart.
struct ByteBand {
  const std::uint8_t* pixels;
  int width, height, step;
  std::size_t stride;
};

// `band` at half its size (`width` x `height`, rounded up): each pixel the rounded mean of the
// up to 2 x 2 pixels it covers.
std::vector<std::uint8_t> halved(const ByteBand& band, int width, int height) {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* top = band.pixels + static_cast<std::size_t>(2 * y) * band.stride;
    const std::uint8_t* bottom = 2 * y + 1 < band.height ? top + band.stride : nullptr;
    std::uint8_t* row = out.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
    const int full = std::min(width, band.width / 2);  // pixels that cover two columns
    const std::size_t s = static_cast<std::size_t>(band.step);
    if (bottom) {
      for (int x = 0; x < full; ++x) {
        const std::size_t i = static_cast<std::size_t>(2 * x) * s;
        row[x] =
            static_cast<std::uint8_t>((top[i] + top[i + s] + bottom[i] + bottom[i + s] + 2) / 4);
      }
    } else {
      for (int x = 0; x < full; ++x) {
        const std::size_t i = static_cast<std::size_t>(2 * x) * s;
        row[x] = static_cast<std::uint8_t>((top[i] + top[i + s] + 1) / 2);
      }
    }
    if (full < width) {  // an odd width's last column
      const std::size_t i = static_cast<std::size_t>(2 * full) * s;
      row[full] = static_cast<std::uint8_t>(bottom ? (top[i] + bottom[i] + 1) / 2 : top[i]);
    }
  }
  return out;
}

// Gives `source`, whose bands are `bands`, averaged overviews computed here, each from the one
// before: GDAL's own averaging of a full scene's composite took most of a second.
void addAveragedOverviews(GDALDataset& source, std::vector<ByteBand> bands,
                          const std::string& path) {
  addOverviews(source, "NONE", path);
  std::vector<std::vector<std::uint8_t>> previous(bands.size());
  for (int level = 0; level < source.GetRasterBand(1)->GetOverviewCount(); ++level)
    for (std::size_t b = 0; b < bands.size(); ++b) {
      GDALRasterBand* overview = source.GetRasterBand(static_cast<int>(b) + 1)->GetOverview(level);
      const int w = overview->GetXSize(), h = overview->GetYSize();
      std::vector<std::uint8_t> pixels = halved(bands[b], w, h);
      if (overview->RasterIO(GF_Write, 0, 0, w, h, pixels.data(), w, h, GDT_Byte, 0, 0) != CE_None)
        throw EFCreateError(path);
      previous[b] = std::move(pixels);
      bands[b] = {previous[b].data(), w, h, 1, static_cast<std::size_t>(w)};
    }
}

// Copies `source` into a compressed, tiled GeoTIFF at memoryPath: a Cloud Optimised one
// where GDAL's COG driver is there, else a tiled GeoTIFF. `resampling` names how overviews
// are made; `overviews` gives them to `source` (GDAL's resampling when it is empty).
void writeTiff(GDALDataset& source, const std::string& memoryPath, const char* resampling,
               const std::string& path, const std::function<void()>& overviews = {}) {
  GDALDriverManager* drivers = GetGDALDriverManager();
  GDALDriver* cog = drivers->GetDriverByName("COG");
  CPLStringList options;
  options.SetNameValue("COMPRESS", "DEFLATE");
  // Blocks are compressed on every core, at DEFLATE's fastest level: files about 5 % larger
  // than at its default level, for a step that takes a large share of a full scene's run.
  options.SetNameValue("NUM_THREADS", "ALL_CPUS");
  if (cog) {
    options.SetNameValue("LEVEL", kDeflateLevel);
    options.SetNameValue("RESAMPLING", resampling);
    if (overviews)
      overviews();
    else
      addOverviews(source, resampling, path);
  } else {
    cog = drivers->GetDriverByName("GTiff");
    options.SetNameValue("ZLEVEL", kDeflateLevel);
    options.SetNameValue("TILED", "YES");
  }
  if (!cog) throw EFCreateError(path);
  Dataset out(
      cog->CreateCopy(memoryPath.c_str(), &source, FALSE, options.List(), nullptr, nullptr));
  if (!out) throw EFCreateError(path);
}

}  // namespace

namespace {

// Text as XML content or attribute value.
void appendEscaped(std::string& out, const std::string& text) {
  for (char ch : text) {
    switch (ch) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += ch;
    }
  }
}

void appendNumber(std::string& out, double v, bool integer) {
  char text[64];
  const auto [end, ec] = integer ? std::to_chars(text, text + sizeof text, std::llround(v))
                                 : std::to_chars(text, text + sizeof text, v);
  out.append(text, ec == std::errc() ? end : text);
}

}  // namespace

std::string attributeTableXml(const std::vector<AttributeColumn>& table, std::int32_t rows) {
  std::string out =
      "<PAMDataset>\n  <PAMRasterBand band=\"1\">\n"
      "    <GDALRasterAttributeTable tableType=\"thematic\">\n";
  for (std::size_t col = 0; col < table.size(); ++col) {
    const AttributeColumn& column = table[col];
    const int usage = column.usage == AttributeColumn::Usage::Value        ? GFU_MinMax
                      : column.usage == AttributeColumn::Usage::PixelCount ? GFU_PixelCount
                                                                           : GFU_Generic;
    out += "      <FieldDefn index=\"" + std::to_string(col) + "\">\n        <Name>";
    appendEscaped(out, column.name);
    out += "</Name>\n        <Type>" + std::to_string(column.integer ? GFT_Integer : GFT_Real) +
           "</Type>\n        <Usage>" + std::to_string(usage) + "</Usage>\n      </FieldDefn>\n";
  }
  for (std::int32_t r = 0; r < rows; ++r) {
    out += "      <Row index=\"";
    out += std::to_string(r);
    out += "\">";
    for (const AttributeColumn& column : table) {
      out += "<F>";
      const std::size_t k = static_cast<std::size_t>(r);
      appendNumber(out, k < column.values.size() ? column.values[k] : 0.0, column.integer);
      out += "</F>";
    }
    out += "</Row>\n";
  }
  out += "    </GDALRasterAttributeTable>\n  </PAMRasterBand>\n</PAMDataset>\n";
  return out;
}

bool georeferenced(const BandGrid& grid) {
  return grid.geoTransform.has_value() && !grid.crsWkt.empty();
}

std::vector<FileReplacement> GeoTiff::files(const std::string& name) const {
  std::vector<FileReplacement> set{{name, std::span(image.get(), size)}};
  if (!table.empty())
    set.push_back({name + ".aux.xml",
                   std::span(reinterpret_cast<const std::uint8_t*>(table.data()), table.size())});
  else if (classMap)
    set.push_back({name + ".aux.xml", {}, true});
  return set;
}

void GeoTiff::save(const std::string& path) const {
  const auto cut = path.find_last_of('/');
  const std::size_t nameAt = cut == std::string::npos ? 0 : cut + 1;
  OutputFolder(path.substr(0, nameAt)).saveTogether(files(path.substr(nameAt)));
}

GeoTiff compositeGeoTiff(const std::string& path, const Raster& composite, const BandGrid& grid) {
  if (composite.width() < grid.width || composite.height() < grid.height) throw EFCreateError(path);
  // The three bands are the red, green and blue bytes of the composite's colours.
  Dataset d = memoryDataset(grid, 0, GDT_Byte);
  const GDALColorInterp interp[] = {GCI_RedBand, GCI_GreenBand, GCI_BlueBand};
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(composite.row(0));
  const std::size_t stride = static_cast<std::size_t>(composite.width()) * sizeof(TColor);
  std::vector<ByteBand> bands;
  for (int b = 0; b < 3; ++b) {
    addBandOver(*d, GDT_Byte, bytes + b, sizeof(TColor), stride, path);
    d->GetRasterBand(b + 1)->SetColorInterpretation(interp[b]);
    bands.push_back({bytes + b, grid.width, grid.height, sizeof(TColor), stride});
  }
  MemoryFolder folder;
  const std::string memoryPath = folder.file("composite.tif");
  writeTiff(*d, memoryPath, "AVERAGE", path, [&] { addAveragedOverviews(*d, bands, path); });
  GeoTiff made;
  made.image = takeMemoryFile(memoryPath, made.size, path);
  return made;
}

void writeCompositeGeoTiff(const std::string& path, const Raster& composite, const BandGrid& grid) {
  compositeGeoTiff(path, composite, grid).save(path);
}

std::vector<std::string> classFileNames(const std::string& name, std::int32_t count,
                                        bool withTable) {
  std::vector<std::string> names{name};
  if (withTable && count <= kMaxAttributeRows) names.push_back(name + ".aux.xml");
  return names;
}

GeoTiff classesGeoTiff(const std::string& path, const ClassRaster& classes, const BandGrid& grid) {
  const bool paletted = classes.count <= kMaxPaletteClasses && !classes.palette.empty();
  const std::size_t w = static_cast<std::size_t>(grid.width);
  if (classes.classes.size() < w * static_cast<std::size_t>(grid.height)) throw EFCreateError(path);
  // 32-bit class numbers are read where they are (they are never negative); 16-bit ones are
  // converted into a copy.
  Dataset d = memoryDataset(grid, paletted ? 1 : 0, GDT_UInt16);
  if (!paletted)
    addBandOver(*d, GDT_UInt32, classes.classes.data(), sizeof(std::int32_t),
                w * sizeof(std::int32_t), path);
  GDALRasterBand* band = d->GetRasterBand(1);
  band->SetNoDataValue(0);
  if (paletted && band->RasterIO(GF_Write, 0, 0, grid.width, grid.height,
                                 const_cast<std::int32_t*>(classes.classes.data()), grid.width,
                                 grid.height, GDT_Int32, 0, 0) != CE_None)
    throw EFCreateError(path);
  if (paletted) {
    GDALColorTable table;
    for (std::size_t c = 0; c < classes.palette.size(); ++c) {
      const TColor color = classes.palette[c];
      const GDALColorEntry entry{
          static_cast<short>(color & 0xFF), static_cast<short>(color >> 8 & 0xFF),
          static_cast<short>(color >> 16 & 0xFF), static_cast<short>(c == 0 ? 0 : 255)};
      table.SetColorEntry(static_cast<int>(c), &entry);
    }
    band->SetColorTable(&table);
    band->SetColorInterpretation(GCI_PaletteIndex);
  }

  MemoryFolder folder;
  const std::string memoryPath = folder.file("classes.tif");
  writeTiff(*d, memoryPath, "NEAREST", path);
  d.reset();

  GeoTiff made;
  made.classMap = true;
  made.image = takeMemoryFile(memoryPath, made.size, path);
  if (!classes.table.empty() && classes.count <= kMaxAttributeRows)
    made.table = attributeTableXml(classes.table, classes.count);
  return made;
}

void writeClassesGeoTiff(const std::string& path, const ClassRaster& classes,
                         const BandGrid& grid) {
  classesGeoTiff(path, classes, grid).save(path);
}

}  // namespace vandrel::gdal
