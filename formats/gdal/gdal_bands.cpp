#include "formats/gdal/gdal_bands.h"

#include <gdal_priv.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>

#include "core/bmp.h"
#include "core/layers.h"
#include "core/memory.h"
#include "core/raster.h"
#include "formats/gdal/mtl.h"

namespace vandrel::gdal {
namespace {

namespace fs = std::filesystem;

// Keeps GDAL's own reports off the terminal while in scope; the last one becomes part of
// our message instead.
class QuietErrors {
 public:
  QuietErrors() {
    CPLPushErrorHandler(CPLQuietErrorHandler);
    CPLErrorReset();
  }
  ~QuietErrors() { CPLPopErrorHandler(); }
  QuietErrors(const QuietErrors&) = delete;
  QuietErrors& operator=(const QuietErrors&) = delete;
  static std::string last() {
    const char* message = CPLGetLastErrorMsg();
    return message && *message ? message : "no reason given";
  }
};

using SharedDataset = std::shared_ptr<GDALDataset>;

SharedDataset openDataset(const std::string& path) {
  static std::once_flag registered;
  std::call_once(registered, [] { GDALAllRegister(); });
  std::error_code error;
  if (!fs::is_regular_file(path, error)) throw EFOpenError(path);
  QuietErrors quiet;
  GDALDataset* dataset = GDALDataset::Open(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY);
  if (!dataset)
    throw ESceneError(fileNameOf(path) + " is not a raster that can be read (" +
                      QuietErrors::last() + ")");
  SharedDataset shared(dataset, [](GDALDataset* d) { GDALClose(d); });
  if (dataset->GetRasterCount() < 1) throw ESceneError(fileNameOf(path) + " holds no band");
  return shared;
}

// Passes GDAL's progress reports on; remembers when the receiver asked to stop.
struct ProgressRelay {
  const ReadProgress& progress;
  bool stopped = false;
  static int CPL_STDCALL report(double share, const char*, void* data) {
    auto* relay = static_cast<ProgressRelay*>(data);
    if (!relay->progress || share >= 1.0 || relay->progress(share)) return TRUE;
    relay->stopped = true;
    return FALSE;
  }
};

class GdalBand final : public BandSource {
 public:
  GdalBand(SharedDataset dataset, BandHeader header)
      : m_dataset(std::move(dataset)), m_header(std::move(header)) {}

  const BandHeader& header() const override { return m_header; }

  BandRaw read(const ReadProgress& progress) const override {
    GDALRasterBand* band = m_dataset->GetRasterBand(m_header.bandInFile);
    const int width = m_header.grid.width, height = m_header.grid.height;
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    BandRaw raw;
    raw.type = m_header.type;
    GDALDataType bufferType = GDT_Byte;
    std::uint8_t* data = nullptr;
    if (raw.type == SampleType::UInt8) {
      raw.bytes = largeVector<std::uint8_t>(pixels);
      data = raw.bytes.data();
    } else {
      raw.words = largeVector<std::uint16_t>(pixels);
      data = reinterpret_cast<std::uint8_t*>(raw.words.data());
      // Int16 lands in the words as its bit pattern.
      bufferType = raw.type == SampleType::UInt16 ? GDT_UInt16 : GDT_Int16;
    }
    // One request for the whole band lets GDAL pick its fastest way through the file's
    // blocks; it tells progress (and hears a request to stop) through its own callback.
    ProgressRelay relay{progress};
    GDALRasterIOExtraArg extra;
    INIT_RASTERIO_EXTRA_ARG(extra);
    extra.pfnProgress = ProgressRelay::report;
    extra.pProgressData = &relay;
    QuietErrors quiet;
    const CPLErr result =
        band->RasterIO(GF_Read, 0, 0, width, height, data, width, height, bufferType, 0, 0, &extra);
    // The decoded blocks GDAL kept on the way are copies of what we now hold: let them go
    // rather than let up to a cache's worth of them stay until the files are closed.
    band->FlushCache();
    if (relay.stopped) throw ELoadCancelled();
    if (result != CE_None)
      throw ESceneError(m_header.name + ": the pixels cannot be read (" + QuietErrors::last() +
                        ")");
    if (progress && !progress(1.0)) throw ELoadCancelled();
    return raw;
  }

 private:
  SharedDataset m_dataset;
  BandHeader m_header;
};

// The header of band `index` (1-based); refuses sample types that cannot become levels.
BandHeader headerOf(GDALDataset& dataset, const std::string& path, int index,
                    const std::string& name) {
  GDALRasterBand* band = dataset.GetRasterBand(index);
  BandHeader header;
  header.path = path;
  header.name = name;
  header.bandInFile = index;
  switch (band->GetRasterDataType()) {
    case GDT_Byte:
      header.type = SampleType::UInt8;
      break;
    case GDT_UInt16:
      header.type = SampleType::UInt16;
      break;
    case GDT_Int16:
      header.type = SampleType::Int16;
      break;
    default:
      throw ESceneError(name + " holds " + GDALGetDataTypeName(band->GetRasterDataType()) +
                        " samples: only 8-bit and 16-bit integer bands can be read");
  }
  header.grid.width = dataset.GetRasterXSize();
  header.grid.height = dataset.GetRasterYSize();
  if (static_cast<std::uint64_t>(header.grid.width) * header.grid.height > Raster::kMaxPixels)
    throw ESceneError(name + " is too large (" + std::to_string(header.grid.width) + " x " +
                      std::to_string(header.grid.height) + " pixels)");
  if (const char* wkt = dataset.GetProjectionRef()) header.grid.crsWkt = wkt;
  std::array<double, 6> transform{};
  if (dataset.GetGeoTransform(transform.data()) == CE_None) header.grid.geoTransform = transform;
  int hasNoData = 0;
  const double noData = band->GetNoDataValue(&hasNoData);
  if (hasNoData) header.noData = noData;
  return header;
}

// "FILE:N" when FILE exists and N is a number; otherwise the whole argument is the file.
std::pair<std::string, int> splitBandNumber(const std::string& argument) {
  const std::size_t colon = argument.rfind(':');
  std::error_code error;
  if (colon == std::string::npos || colon + 1 == argument.size() || fs::exists(argument, error))
    return {argument, 0};
  int number = 0;
  const char* first = argument.data() + colon + 1;
  const char* last = argument.data() + argument.size();
  const auto [end, status] = std::from_chars(first, last, number);
  if (status != std::errc() || end != last) return {argument, 0};
  return {argument.substr(0, colon), number};
}

OpenedArgument openRaster(const std::string& argument) {
  const auto [path, number] = splitBandNumber(argument);
  SharedDataset dataset = openDataset(path);
  const int count = dataset->GetRasterCount();
  const std::string name = fileNameOf(path);
  OpenedArgument opened;
  // Band N of a file of several is the layer "FILE_bN": the form a file name can hold.
  const auto layerName = [&name](int n) { return name + "_b" + std::to_string(n); };
  if (number != 0 || argument != path) {
    if (number < 1 || number > count)
      throw ESceneError(name + " has " + std::to_string(count) + (count == 1 ? " band" : " bands") +
                        ": there is no band " + std::to_string(number));
    opened.bands.push_back(
        std::make_unique<GdalBand>(dataset, headerOf(*dataset, path, number, layerName(number))));
    return opened;
  }
  for (int i = 1; i <= count; ++i)
    opened.bands.push_back(std::make_unique<GdalBand>(
        dataset, headerOf(*dataset, path, i, count == 1 ? name : layerName(i))));
  return opened;
}

std::string joined(const std::vector<LandsatBand>& bands) {
  std::string text;
  for (const LandsatBand& band : bands)
    text += (text.empty() ? "" : ", ") + std::to_string(band.number);
  return text;
}

OpenedArgument openMtl(const std::string& path) {
  const std::vector<std::uint8_t> bytes = readWholeFile(path);
  const std::string name = fileNameOf(path);
  const LandsatProduct product =
      landsatProduct(parseMtl(std::string(bytes.begin(), bytes.end()), name), name);
  const fs::path folder = fs::path(path).parent_path();
  const auto beside = [&](const std::string& fileName) { return (folder / fileName).string(); };
  std::error_code error;
  OpenedArgument opened;
  for (const LandsatBand& band : product.bands) {
    const std::string bandPath = beside(band.fileName);
    if (!fs::is_regular_file(bandPath, error))
      throw ESceneError(name + ": the band file " + band.fileName + " is missing");
    SharedDataset dataset = openDataset(bandPath);
    BandHeader header = headerOf(*dataset, bandPath, 1, band.fileName);
    header.meta.scene = name;
    header.meta.sensor = product.sensor;
    header.meta.product = product.productText();
    header.meta.bandNumber = band.number;
    header.meta.reflectanceMult = band.reflectanceMult;
    header.meta.reflectanceAdd = band.reflectanceAdd;
    header.meta.quantizeCalMax = band.quantizeCalMax;
    header.meta.landsatFill = true;
    opened.bands.push_back(std::make_unique<GdalBand>(std::move(dataset), std::move(header)));
  }
  opened.qaKind = product.qaKind;
  if (product.qaFileName.empty()) {
    opened.qaMissing = name + " names no QA band";
  } else if (const std::string qaPath = beside(product.qaFileName);
             !fs::is_regular_file(qaPath, error)) {
    opened.qaMissing = name + ": the QA band file " + product.qaFileName + " is missing";
  } else {
    SharedDataset dataset = openDataset(qaPath);
    opened.qa =
        std::make_unique<GdalBand>(dataset, headerOf(*dataset, qaPath, 1, product.qaFileName));
  }
  opened.log.push_back(name + ": " + product.sensor + ", " + product.productText() +
                       ", reflective bands " + joined(product.bands));
  return opened;
}

}  // namespace

OpenedArgument openBandArgument(const std::string& argument) {
  return isMtlArgument(argument) ? openMtl(argument) : openRaster(argument);
}

}  // namespace vandrel::gdal
