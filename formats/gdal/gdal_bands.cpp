#include "formats/gdal/gdal_bands.h"

#include <gdal_priv.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "core/bmp.h"
#include "core/file_io.h"
#include "core/layers.h"
#include "core/memory.h"
#include "core/raster.h"
#include "formats/gdal/gdal_setup.h"
#include "formats/gdal/mtl.h"

namespace vandrel::gdal {
namespace {

namespace fs = std::filesystem;

// Starts a GDAL call whose failure we report: the reason is the last report GDAL makes
// from here on in this thread, never one left from an earlier call.
class FreshReport {
 public:
  FreshReport() {
    prepareGdal();
    CPLErrorReset();
  }
  FreshReport(const FreshReport&) = delete;
  FreshReport& operator=(const FreshReport&) = delete;
};

// GDAL's decoding threads (see DecodeOnEveryCore) keep their reports in their own threads,
// out of the reader's sight. While a band is read, the process-wide handler set here keeps
// their last report for our message; like the quiet handler it replaces (prepareGdal), it
// never prints one.
class DecoderErrors {
 public:
  DecoderErrors() {
    static std::once_flag installed;
    std::call_once(installed, [] { CPLSetErrorHandler(&DecoderErrors::handle); });
    const std::lock_guard lock(mutex());
    if (state().reading++ == 0) state().last.clear();
  }
  ~DecoderErrors() {
    const std::lock_guard lock(mutex());
    --state().reading;
  }
  DecoderErrors(const DecoderErrors&) = delete;
  DecoderErrors& operator=(const DecoderErrors&) = delete;

  // Makes the state ready; what uses it after (in statics) is gone before it.
  static void prepare() {
    mutex();
    state();
  }

  // The last report of a decoding thread since the reading began; empty when none.
  static std::string last() {
    const std::lock_guard lock(mutex());
    return state().last;
  }

 private:
  struct State {
    int reading = 0;
    std::string last;
  };
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static State& state() {
    static State s;
    return s;
  }
  static void CPL_STDCALL handle(CPLErr level, CPLErrorNum number, const char* message) {
    {
      const std::lock_guard lock(mutex());
      if (state().reading > 0) {
        if (level >= CE_Failure && message) state().last = message;
      }
    }
    (void)number;
  }
};

// While in scope, files this thread opens are decoded on every core: GDAL's GeoTIFF driver
// takes GDAL_NUM_THREADS when it opens a file, and then decodes a request for a whole band
// on that many threads straight into the caller's buffer (in a third of the time of its
// default, one thread through its block cache, on a Landsat band). Set for this thread
// only, whatever the environment says; the value before is put back.
class DecodeOnEveryCore {
 public:
  DecodeOnEveryCore() {
    if (const char* before = CPLGetThreadLocalConfigOption(kKey, nullptr)) m_before = before;
    CPLSetThreadLocalConfigOption(kKey, "ALL_CPUS");
  }
  ~DecodeOnEveryCore() {
    CPLSetThreadLocalConfigOption(kKey, m_before ? m_before->c_str() : nullptr);
  }
  DecodeOnEveryCore(const DecodeOnEveryCore&) = delete;
  DecodeOnEveryCore& operator=(const DecodeOnEveryCore&) = delete;

 private:
  static constexpr const char* kKey = "GDAL_NUM_THREADS";
  std::optional<std::string> m_before;
};

using SharedDataset = std::shared_ptr<GDALDataset>;

// Opens a band file: a regular file (a pipe or device could block the read forever), read
// by one of the band drivers alone, so that a file naming another file, a service or an
// address is not a raster that can be read. `name` is the file's name for messages.
SharedDataset openDataset(const std::string& path, const std::string& name) {
  // GDAL takes these paths as its virtual file systems (archives, memory, the network).
  if (path.rfind("/vsi", 0) == 0)
    throw ESceneError(shortenedName(path) + " is one of GDAL's virtual paths, which are not read");
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) throw EFOpenError(path, errno);
  if (!S_ISREG(st.st_mode)) throw EFOpenError(path, std::string(notRegularFileReason(st.st_mode)));
  FreshReport fresh;
  const DecodeOnEveryCore threads;
  GDALDataset* dataset = GDALDataset::Open(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY,
                                           kBandDrivers, nullptr, nullptr);
  if (!dataset) {
    std::string reason = lastGdalReport();
    if (reason.empty())
      reason = st.st_size == 0 ? "the file is empty"
                               : "it is not a GeoTIFF, PNG or JPEG file that holds its pixels";
    throw ESceneError(name + " is not a raster that can be read (" + reason + ")");
  }
  SharedDataset shared(dataset, [](GDALDataset* d) { GDALClose(d); });
  if (dataset->GetRasterCount() < 1) throw ESceneError(name + " holds no band");
  return shared;
}

// Why reading a band into `data` failed, in GDAL's words; called on the thread that read
// it, whose report it is. Where the decoding threads failed, their reports depend on which
// thread came first: the band is read again one block at a time on this thread (no threads
// then) up to the first block that fails.
std::string failureReason(GDALRasterBand& band, const BandGrid& grid, std::uint8_t* data,
                          GDALDataType type) {
  if (std::string own = lastGdalReport(); !own.empty()) return own;
  const std::string decoders = shortenedName(DecoderErrors::last(), 400);
  int blockWidth = 0, blockHeight = 0;
  band.GetBlockSize(&blockWidth, &blockHeight);
  const int width = grid.width, height = grid.height;
  if (blockWidth < 1 || blockHeight < 1) return decoders.empty() ? "the file is damaged" : decoders;
  const int sampleBytes = GDALGetDataTypeSizeBytes(type);
  FreshReport fresh;
  for (int y = 0; y < height; y += blockHeight) {
    for (int x = 0; x < width; x += blockWidth) {
      const int w = std::min(blockWidth, width - x), h = std::min(blockHeight, height - y);
      std::uint8_t* at =
          data + (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + x) * sampleBytes;
      if (band.RasterIO(GF_Read, x, y, w, h, at, w, h, type, sampleBytes,
                        static_cast<GSpacing>(width) * sampleBytes, nullptr) != CE_None) {
        band.FlushCache();
        const std::string reason = lastGdalReport();
        return reason.empty() ? "the file is damaged" : reason;
      }
    }
  }
  band.FlushCache();
  return decoders.empty() ? "the file is damaged" : decoders;
}

// One band's read, on a thread of its own: everything it touches is here, shared by the
// reading thread and the thread that asked for the band, so that the asker may leave at
// any moment (a Cancel) and the read ends on its own, letting its buffer and file go.
struct BandRead {
  SharedDataset dataset;  // kept open while the read runs
  int bandInFile = 1;
  BandGrid grid;
  BandRaw raw;  // its type set by the asker, its samples made here

  std::atomic<bool> abandoned{false};
  std::atomic<double> share{0};  // of the band read so far, where GDAL tells it

  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;                   // under `mutex`
  std::optional<std::string> failure;  // why the pixels cannot be read; set before `done`
  std::exception_ptr error;            // anything else the read threw; set before `done`

  // The read itself; on the reading thread (or on the asker's, when no thread could be had).
  void run() {
    std::optional<std::string> why;
    std::exception_ptr thrown;
    try {
      why = read();
    } catch (...) {
      thrown = std::current_exception();
    }
    const std::lock_guard lock(mutex);
    failure = std::move(why);
    error = thrown;
    done = true;
    if (abandoned) raw = BandRaw{};  // nobody takes it
    ended.notify_all();
  }

  // The asker leaves: the read stops where GDAL hears it, and its samples go when it ends.
  void abandon() {
    const std::lock_guard lock(mutex);
    abandoned = true;
    if (done) raw = BandRaw{};
  }

 private:
  // Where GDAL goes block by block it tells its progress, and stops when the read was left.
  static int CPL_STDCALL report(double reached, const char*, void* self) {
    auto* read = static_cast<BandRead*>(self);
    read->share = reached;
    return read->abandoned ? FALSE : TRUE;
  }

  std::optional<std::string> read() {
    // Even the buffer is made here: a fresh band's pages can take the system a good part of
    // a second to find on a busy machine.
    const std::size_t pixels =
        static_cast<std::size_t>(grid.width) * static_cast<std::size_t>(grid.height);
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
    if (abandoned) return std::nullopt;
    GDALRasterBand* band = dataset->GetRasterBand(bandInFile);
    // One request for the whole band lets GDAL pick its fastest way through the file's
    // blocks: for a GeoTIFF, every core decoding straight into `data` (see
    // DecodeOnEveryCore), which only a request for the whole band gets. That way tells no
    // progress until the band is read; hence the thread of its own.
    GDALRasterIOExtraArg extra;
    INIT_RASTERIO_EXTRA_ARG(extra);
    extra.pfnProgress = &BandRead::report;
    extra.pProgressData = this;
    const DecoderErrors decoderErrors;
    FreshReport fresh;
    const CPLErr result = band->RasterIO(GF_Read, 0, 0, grid.width, grid.height, data, grid.width,
                                         grid.height, bufferType, 0, 0, &extra);
    // The decoded blocks GDAL kept on the way are copies of what we now hold: let them go
    // rather than let up to a cache's worth of them stay until the files are closed.
    band->FlushCache();
    if (result == CE_None || abandoned) return std::nullopt;
    return failureReason(*band, grid, data, bufferType);
  }
};

// How long the asker waits for a read before it asks its progress callback again.
constexpr std::chrono::milliseconds kAskEvery{50};

// The reads whose askers left them (a Cancel): their threads end on their own, and are
// joined when the next read starts and, at the latest, when the process ends, before GDAL
// is torn down (its own teardown runs after this program's statics are gone).
class AbandonedReads {
 public:
  static AbandonedReads& instance() {
    // Made after the decoder reports' state, so gone before it: the threads use it.
    DecoderErrors::prepare();
    static AbandonedReads reads;
    return reads;
  }

  void add(std::thread thread, std::shared_ptr<BandRead> read) {
    const std::lock_guard lock(m_mutex);
    m_reads.push_back({std::move(thread), std::move(read)});
  }

  // Waits until every abandoned read has ended (a new read would share the machine, and
  // GDAL's reports, with them), asking `progress` between short waits. Throws
  // ELoadCancelled when it says stop.
  void waitAll(const ReadProgress& progress) {
    for (;;) {
      std::shared_ptr<BandRead> pending;
      {
        const std::lock_guard lock(m_mutex);
        joinEnded();
        if (m_reads.empty()) return;
        pending = m_reads.front().read;
      }
      {
        std::unique_lock lock(pending->mutex);
        if (pending->ended.wait_for(lock, kAskEvery, [&] { return pending->done; })) continue;
      }
      if (progress && !progress(0)) throw ELoadCancelled();
    }
  }

  std::size_t running() {
    const std::lock_guard lock(m_mutex);
    joinEnded();
    return m_reads.size();
  }

  ~AbandonedReads() {
    for (Entry& entry : m_reads) entry.thread.join();
  }

 private:
  struct Entry {
    std::thread thread;
    std::shared_ptr<BandRead> read;
  };

  // Under m_mutex.
  void joinEnded() {
    std::erase_if(m_reads, [](Entry& entry) {
      {
        const std::lock_guard lock(entry.read->mutex);
        if (!entry.read->done) return false;
      }
      entry.thread.join();  // past its last step: at once
      return true;
    });
  }

  std::mutex m_mutex;
  std::vector<Entry> m_reads;
};

class GdalBand final : public BandSource {
 public:
  GdalBand(SharedDataset dataset, BandHeader header)
      : m_dataset(std::move(dataset)), m_header(std::move(header)) {}

  const BandHeader& header() const override { return m_header; }

  // The read runs on a thread of its own while this one waits in short steps, telling
  // `progress` (here, never there) after each: a request to stop is heard within a step
  // even while GDAL decodes on every core, which tells nothing until the band is read.
  BandRaw read(const ReadProgress& progress) const override {
    AbandonedReads::instance().waitAll(progress);
    auto read = std::make_shared<BandRead>();
    read->dataset = m_dataset;
    read->bandInFile = m_header.bandInFile;
    read->grid = m_header.grid;
    read->raw.type = m_header.type;
    std::thread reader;
    try {
      reader = std::thread([read] { read->run(); });
    } catch (const std::system_error&) {
      read->run();  // no thread to be had: read here, as one piece
    }
    for (;;) {
      {
        std::unique_lock lock(read->mutex);
        if (read->ended.wait_for(lock, kAskEvery, [&] { return read->done; })) break;
      }
      // Whatever GDAL said, the band is not read before the read ends.
      const double share = std::min<double>(read->share, std::nextafter(1.0, 0.0));
      if (progress && !progress(share)) {
        read->abandon();
        AbandonedReads::instance().add(std::move(reader), std::move(read));
        throw ELoadCancelled();
      }
    }
    if (reader.joinable()) reader.join();
    if (read->error) std::rethrow_exception(read->error);
    if (read->failure)
      throw ESceneError(m_header.name + ": the pixels cannot be read (" + *read->failure + ")");
    if (progress && !progress(1.0)) throw ELoadCancelled();
    return std::move(read->raw);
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
  const auto refused = [&](const char* type) {
    return ESceneError(name + " holds " + type +
                       " samples: only unsigned 8-bit and 16-bit integer bands can be read");
  };
  switch (band->GetRasterDataType()) {
    case GDT_Byte: {
      // GDAL before 3.7 gives signed bytes as Byte, marked in the band's structure.
      const char* pixelType = band->GetMetadataItem("PIXELTYPE", "IMAGE_STRUCTURE");
      if (pixelType && std::string_view(pixelType) == "SIGNEDBYTE") throw refused("Int8");
      header.type = SampleType::UInt8;
      break;
    }
    case GDT_UInt16:
      header.type = SampleType::UInt16;
      break;
    case GDT_Int16:
      header.type = SampleType::Int16;
      break;
    default:
      throw refused(GDALGetDataTypeName(band->GetRasterDataType()));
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
  const std::string name = fileNameOf(path);
  SharedDataset dataset = openDataset(path, name);
  const int count = dataset->GetRasterCount();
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

// The file a metadata entry names, in the metadata's `folder`; std::nullopt when there is
// none. A link is followed only when all of its way ends in that folder; the path returned
// is where it ends, so that a link changed afterwards is not followed.
std::optional<std::string> fileInFolder(const fs::path& folder, const std::string& entry,
                                        const std::string& key, const std::string& name) {
  const fs::path path = folder / entry;
  std::error_code error;
  const fs::file_status status = fs::symlink_status(path, error);
  if (error || !fs::exists(status)) return std::nullopt;
  if (!fs::is_symlink(status)) return path.string();
  const fs::path target = fs::canonical(path, error);
  if (error) return std::nullopt;  // a link to nothing
  const fs::path home = fs::canonical(folder, error);
  if (error || target.parent_path() != home)
    throw ESceneError(name + ": " + key + " = " + shortenedName(entry) +
                      " is a link that leads out of the metadata's folder");
  return target.string();
}

OpenedArgument openMtl(const std::string& path) {
  const std::string name = fileNameOf(path);
  const std::optional<std::vector<std::uint8_t>> bytes = InputFile(path).readAllUpTo(kMaxMtlBytes);
  if (!bytes)
    throw ESceneError(name + " is larger than product metadata can be (" +
                      std::to_string(kMaxMtlBytes >> 20) + " MiB)");
  const LandsatProduct product =
      landsatProduct(parseMtl(std::string(bytes->begin(), bytes->end()), name), name);
  fs::path folder = fs::path(path).parent_path();
  if (folder.empty()) folder = ".";
  const auto beside = [&](const std::string& fileName) {
    return (fs::path(path).parent_path() / fileName).string();
  };
  OpenedArgument opened;
  for (const LandsatBand& band : product.bands) {
    const auto file = fileInFolder(folder, band.fileName, band.fileKey, name);
    if (!file)
      throw ESceneError(name + ": the band file " + shortenedName(band.fileName) + " is missing");
    SharedDataset dataset = openDataset(*file, band.fileName);
    BandHeader header = headerOf(*dataset, beside(band.fileName), 1, band.fileName);
    header.meta.scene = name;
    header.meta.sensor = product.sensor;
    header.meta.product = product.productText();
    header.meta.bandNumber = band.number;
    header.meta.reflectanceMult = band.reflectanceMult;
    header.meta.reflectanceAdd = band.reflectanceAdd;
    header.meta.bandName = band.name;
    if (band.reflectanceMult)
      header.meta.reflectanceKind = product.level == 2 ? BandMeta::Reflectance::Surface
                                                       : BandMeta::Reflectance::TopOfAtmosphere;
    header.meta.quantizeCalMax = band.quantizeCalMax;
    header.meta.landsatFill = true;
    opened.bands.push_back(std::make_unique<GdalBand>(std::move(dataset), std::move(header)));
  }
  opened.qaKind = product.qaKind;
  if (product.qaFileName.empty()) {
    opened.qaMissing = name + " names no QA band";
  } else if (const auto file = fileInFolder(folder, product.qaFileName, product.qaFileKey, name);
             !file) {
    opened.qaMissing =
        name + ": the QA band file " + shortenedName(product.qaFileName) + " is missing";
  } else {
    SharedDataset dataset = openDataset(*file, product.qaFileName);
    opened.qa = std::make_unique<GdalBand>(
        dataset, headerOf(*dataset, beside(product.qaFileName), 1, product.qaFileName));
  }
  opened.log.push_back(name + ": " + product.sensor + ", " + product.productText() +
                       ", reflective bands " + joined(product.bands));
  return opened;
}

}  // namespace

OpenedArgument openBandArgument(const std::string& argument) {
  return isMtlArgument(argument) ? openMtl(argument) : openRaster(argument);
}

std::size_t abandonedReadsRunning() { return AbandonedReads::instance().running(); }

}  // namespace vandrel::gdal
