#pragma once
// Bands from files other than BMPs: their grid, their raw samples as the file holds them,
// what the product's metadata says of them, and the source that reads them. A source reads
// its header when it is opened and its pixels only when asked, so a caller can check the
// grids of a whole band list (or trial-load one entry) without reading a scene.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/errors.h"

namespace vandrel {

// Where a band's pixels lie: its size and, when the file has them, the coordinate reference
// system (WKT) and the affine geotransform (x0, dx/col, dx/row, y0, dy/col, dy/row).
struct BandGrid {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::string crsWkt;  // empty when the file has none
  std::optional<std::array<double, 6>> geoTransform;
};

// Whether two grids hold the same pixels at the same places: equal sizes and, where both
// are georeferenced, the same system and transform.
bool sameGrid(const BandGrid& a, const BandGrid& b);

// The sample types that can be read; every other type is refused when a band is opened.
enum class SampleType { UInt8, UInt16, Int16 };
const char* sampleTypeName(SampleType type);

// The samples of one band, row by row from the top: `bytes` for UInt8, `words` for the
// 16-bit types (Int16 as its bit pattern), the other vector empty.
struct BandRaw {
  SampleType type = SampleType::UInt8;
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint16_t> words;
  // The sample at `index` as a number (Int16 with its sign).
  std::int32_t value(std::size_t index) const {
    switch (type) {
      case SampleType::UInt8:
        return bytes[index];
      case SampleType::UInt16:
        return words[index];
      case SampleType::Int16:
        return static_cast<std::int16_t>(words[index]);
    }
    return 0;
  }
};

// What a Landsat product's metadata file says of one band. Empty for plain rasters.
struct BandMeta {
  std::string scene;    // the metadata file's name
  std::string sensor;   // e.g. "Landsat 8 OLI_TIRS"
  std::string product;  // e.g. "Collection 2 Level-2"
  int bandNumber = 0;   // the sensor's band number, 0 when unknown
  std::string bandName;  // the band as the product names it ("B4", "SR_B4"); empty when unknown
  // value = sample x mult + add is the band's reflectance: at Level-1 top-of-atmosphere (the
  // sun's elevation already divided out), at Level-2 surface reflectance.
  std::optional<double> reflectanceMult;
  std::optional<double> reflectanceAdd;
  enum class Reflectance { None, TopOfAtmosphere, Surface } reflectanceKind = Reflectance::None;
  std::optional<std::int64_t> quantizeCalMax;  // the product level's QUANTIZE_CAL_MAX_BAND_n
  bool landsatFill = false;                    // a Landsat product: 0 is fill
};

// A band as it was found: the file it comes from and its header.
struct BandHeader {
  std::string path;    // the file holding the pixels
  std::string name;    // the layer's FileName: the file name, with "_bN" for band N of several
  int bandInFile = 1;  // 1-based
  BandGrid grid;
  SampleType type = SampleType::UInt8;
  std::optional<double> noData;
  BandMeta meta;
};

// Told as a band is read (after each stretch, or every few hundredths of a second while a
// reader waits for its decoder), with the share read so far (0..1); returning false asks the
// reader to stop, which it does by throwing ELoadCancelled.
using ReadProgress = std::function<bool(double share)>;

class BandSource {
 public:
  virtual ~BandSource() = default;
  virtual const BandHeader& header() const = 0;
  // Reads every sample. Throws ESceneError when the file cannot deliver them (a truncated
  // or damaged file), ELoadCancelled when `progress` asked to stop.
  virtual BandRaw read(const ReadProgress& progress) const = 0;
};

// One argument of a band list, opened: its bands in layer order and, for a Landsat product,
// the QA band the product names (not a layer; used for masking only).
struct OpenedArgument {
  std::vector<std::unique_ptr<BandSource>> bands;
  std::unique_ptr<BandSource> qa;
  std::string qaMissing;  // when the product names a QA band that is not there: the reason
  enum class QaKind { None, Collection1, Collection2 } qaKind = QaKind::None;
  std::vector<std::string> log;  // what was found (sensor, level, bands), for the log
};

// Opens one argument that is not a BMP; throws EFOpenError / ESceneError.
using ArgumentOpener = std::function<OpenedArgument(const std::string& argument)>;

// Refusals of a band list that is not a BMP list, with the reason in words. With a caption
// the refusal is one of the loader's own (too many layers, a black band), which the
// programs show in a plain message box with that caption, as for BMPs.
struct ESceneError : EBitmapError {
  explicit ESceneError(const std::string& message, std::string caption = {})
      : EBitmapError(message), m_caption(std::move(caption)) {}
  const std::string& caption() const { return m_caption; }

 private:
  std::string m_caption;
};

// A load stopped on request.
struct ELoadCancelled : std::runtime_error {
  ELoadCancelled() : std::runtime_error("Loading was cancelled") {}
};

}  // namespace vandrel
