#pragma once
// Landsat product metadata (the "_MTL.txt" beside the band files): its text in the Object
// Description Language of the USGS, read strictly, and what it says of the product.
//
// The text is lines of `KEY = VALUE`, nested in `GROUP = NAME` ... `END_GROUP = NAME`, ended
// by `END`. A value is a quoted string, or a token (number, date, time, identifier), or a
// parenthesised list on one line. Anything else is a damaged line.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/band_source.h"

namespace vandrel::gdal {

// The largest metadata file read: real ones hold about 10 KB.
constexpr std::size_t kMaxMtlBytes = std::size_t{1} << 20;

// A value as the metadata gives it (quotes removed from strings), and its line.
struct MtlValue {
  std::string text;
  int line = 0;
};

// The keys of every group, by group name.
struct MtlDocument {
  std::string topGroup;  // L1_METADATA_FILE (Collection 1), LANDSAT_METADATA_FILE (2)
  std::map<std::string, std::map<std::string, MtlValue>> groups;

  const MtlValue* value(const std::string& group, const std::string& key) const;
  const std::string* find(const std::string& group, const std::string& key) const;
};

// Parses `text`; `name` is the file's name for messages. Throws ESceneError
// "<name>, line <n>: damaged metadata line: <line>" for the first line that does not fit,
// and "<name>, line <n>: ..." for a group that is not closed or a missing END.
MtlDocument parseMtl(const std::string& text, const std::string& name);

struct LandsatBand {
  int number = 0;
  std::string name;     // as the product names the band: B4 (Level-1), SR_B4 (Level-2)
  std::string fileKey;  // the key that names the file, e.g. FILE_NAME_BAND_1
  std::string fileName; // a plain file name, of a file beside the metadata file
  // value x mult + add is the band's reflectance: at Level-2 the metadata's surface
  // reflectance rescaling as it stands; at Level-1 top-of-atmosphere reflectance, the
  // metadata's rescaling divided by the sine of SUN_ELEVATION, and none when the metadata
  // gives no elevation above the horizon. The metadata's own mult is in (0, 1], its add in
  // [-10, 10].
  std::optional<double> reflectanceMult;
  std::optional<double> reflectanceAdd;
  std::optional<std::int64_t> quantizeCalMax;  // 1..65535
};

struct LandsatProduct {
  std::string sensor;  // e.g. "Landsat 8 OLI_TIRS"
  int collection = 1;
  int level = 1;
  std::vector<LandsatBand> bands;  // the reflective bands, in band order
  std::string qaFileKey;           // the key that names the QA band's file
  std::string qaFileName;          // a plain file name; empty when the metadata names none
  OpenedArgument::QaKind qaKind = OpenedArgument::QaKind::None;

  std::string productText() const;  // "Collection 2 Level-2"
};

// What a parsed metadata file says of its product. Throws ESceneError naming `name` for a
// sensor without reflective bands we know, a reflective band the metadata names no file
// for, a file entry that is not a plain file name (a path, "..", control characters:
// "<name>: <key> = <entry> is not the name of a file beside the metadata"), and as a
// damaged line a rescaling or quantisation value that is not a finite number in its range.
LandsatProduct landsatProduct(const MtlDocument& document, const std::string& name);

// Whether an argument names a product metadata file (its name ends in "_MTL.txt", any case).
bool isMtlArgument(const std::string& argument);

}  // namespace vandrel::gdal
