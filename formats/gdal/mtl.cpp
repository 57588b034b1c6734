/*
 * Turns the text of a Landsat product metadata file into groups of key and value pairs, then reads
 * that document as a product description. parseMtl runs first and refuses any line it cannot
 * place, naming the line. MtlDocument::value and find then look values up by group and key.
 * landsatProduct uses them to settle the collection, level, sensor and reflective band numbers,
 * checks each band's file name and turns the rescaling numbers into reflectance factors.
 * isMtlArgument picks metadata arguments by their name alone.
 */
#include "formats/gdal/mtl.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <numbers>
#include <string_view>

namespace vandrel::gdal {
namespace {

using QaKind = OpenedArgument::QaKind;

// Lines are split at '\n' only, so removing '\r' here lets files with CRLF endings parse like the
// rest.
std::string_view trimmed(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// Only upper-case letters, digits and underscores make a key; an empty key is refused.
bool isKey(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) {
    return std::isupper(c) || std::isdigit(c) || c == '_';
  });
}

// A bare token: numbers (1.2147E-02, -60.72), dates (2013-07-07), times
// (2017-05-03T12:18:52Z, 10:17:42.1Z) and identifiers.
bool isToken(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '_' || c == '.' || c == ':' || c == '+' || c == '-';
  });
}

// The value without its quotes, or nothing when it is not a well-formed value.
std::optional<std::string> valueOf(std::string_view s) {
  // A quoted value loses its quotes, and a quote inside is refused: "a"b" is damage.
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') {
    const std::string_view inner = s.substr(1, s.size() - 2);
    if (inner.find('"') != std::string_view::npos) return std::nullopt;
    return std::string(inner);
  }
  // A parenthesised list keeps its parentheses; nested or stray parentheses inside are refused.
  if (s.size() >= 2 && s.front() == '(' && s.back() == ')') {
    const std::string_view inner = s.substr(1, s.size() - 2);
    if (inner.find_first_of("()") != std::string_view::npos) return std::nullopt;
    return std::string(s);
  }
  // Anything else must be one bare token, so an unquoted value with a space in it is damage.
  if (isToken(s)) return std::string(s);
  return std::nullopt;
}

std::string lineText(std::string_view line) {
  std::string text(trimmed(line));
  // A 100-character line is shown as its first 77 characters and "...", 80 in all.
  if (text.size() > 80) text = text.substr(0, 77) + "...";
  return text;
}

// Names the line the value was read from, which the document keeps, since the error is raised
// after parsing.
ESceneError damagedValue(const std::string& name, const std::string& key, const MtlValue& value) {
  return ESceneError(name + ", line " + std::to_string(value.line) +
                     ": damaged metadata line: " + key + " = " + lineText(value.text));
}

// The number at group/key when the metadata gives one; a value that is not a finite number
// from `lo` to `hi` (and whole, with `whole`) makes the metadata damaged.
std::optional<double> numberAt(const MtlDocument& doc, const std::string& name,
                               const std::string& group, const std::string& key, double lo,
                               double hi, bool whole = false) {
  const MtlValue* value = doc.value(group, key);
  if (!value) return std::nullopt;
  // from_chars reads the metadata's E notation in every locale (strtod would take the
  // desktop's decimal comma); a leading plus sign it leaves to us.
  std::string_view text = value->text;
  // from_chars takes no leading plus, so "+5" becomes "5"; "+-5" is left whole and then fails to
  // parse.
  if (text.size() > 1 && text.front() == '+' && text[1] != '-') text.remove_prefix(1);
  double v = 0;
  const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), v);
  // A number that is out of range for a double, text after the number, or a value outside lo..hi
  // all count as damage: SUN_ELEVATION = 95.0 with hi 90 throws.
  if (status != std::errc() || end != text.data() + text.size() || !std::isfinite(v) || v < lo ||
      v > hi || (whole && v != std::floor(v)))
    throw damagedValue(name, key, *value);
  return v;
}

// A file entry of the metadata: a plain name of a file in the metadata's own folder, never
// a path, "..", or a name with control characters.
std::string fileEntry(const std::string& name, const std::string& key, const std::string& entry) {
  // "LC08_B4.TIF" passes; "../B4.TIF" and "sub/B4.TIF" fail on the slash, and "." and ".." are
  // refused by name.
  const bool plain = !entry.empty() && entry != "." && entry != ".." &&
                     std::none_of(entry.begin(), entry.end(), [](unsigned char c) {
                       return c == '/' || c < 0x20 || c == 0x7F;
                     });
  if (!plain)
    throw ESceneError(name + ": " + key + " = " + shortenedName(entry) +
                      " is not the name of a file beside the metadata");
  return entry;
}

}  // namespace

// The pointer is into the document's own maps and is only good while the document lives unchanged.
const MtlValue* MtlDocument::value(const std::string& group, const std::string& key) const {
  const auto g = groups.find(group);
  if (g == groups.end()) return nullptr;
  const auto k = g->second.find(key);
  return k == g->second.end() ? nullptr : &k->second;
}

const std::string* MtlDocument::find(const std::string& group, const std::string& key) const {
  const MtlValue* v = value(group, key);
  return v ? &v->text : nullptr;
}

MtlDocument parseMtl(const std::string& text, const std::string& name) {
  MtlDocument doc;
  std::vector<std::string> open;  // the groups around the current line, outermost first
  bool ended = false;
  int lineNumber = 0;
  std::size_t start = 0;
  // A final '\n' moves start to the text's size, so no empty line follows it. Blank lines still
  // count toward lineNumber, keeping numbers true to the file.
  while (start < text.size()) {
    std::size_t stop = text.find('\n', start);
    if (stop == std::string::npos) stop = text.size();
    const std::string_view raw(text.data() + start, stop - start);
    start = stop + 1;
    ++lineNumber;
    const std::string_view line = trimmed(raw);
    const auto damaged = [&] {
      return ESceneError(name + ", line " + std::to_string(lineNumber) +
                         ": damaged metadata line: " + lineText(raw));
    };
    if (line.empty()) continue;
    // Only blank lines may follow END.
    if (ended) throw damaged();
    if (line == "END") {
      if (!open.empty())
        throw ESceneError(name + ", line " + std::to_string(lineNumber) + ": group " + open.back() +
                          " is not closed");
      ended = true;
      continue;
    }
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) throw damaged();
    const std::string_view key = trimmed(line.substr(0, eq));
    const std::optional<std::string> value = valueOf(trimmed(line.substr(eq + 1)));
    if (!isKey(key) || !value) throw damaged();
    if (key == "GROUP") {
      // Group names are unique across the whole document, nested or not, so no group is opened
      // twice.
      if (!isKey(*value) || doc.groups.count(*value)) throw damaged();
      // Only one outermost group is allowed; its name is what landsatProduct tells the collection
      // by.
      if (open.empty()) {
        if (!doc.topGroup.empty()) throw damaged();
        doc.topGroup = *value;
      }
      open.push_back(*value);
      // An empty group is still recorded, so that a later GROUP with the same name is refused.
      doc.groups[*value];
    } else if (key == "END_GROUP") {
      if (open.empty() || open.back() != *value) throw damaged();
      open.pop_back();
    } else {
      // Keys must sit inside a group, and a key given twice in one group is damage.
      if (open.empty()) throw damaged();
      if (!doc.groups[open.back()].emplace(std::string(key), MtlValue{*value, lineNumber}).second)
        throw damaged();
    }
  }
  if (!ended)
    throw ESceneError(name + ", line " + std::to_string(lineNumber) +
                      ": the metadata ends without END");
  return doc;
}

std::string LandsatProduct::productText() const {
  return "Collection " + std::to_string(collection) + " Level-" + std::to_string(level);
}

LandsatProduct landsatProduct(const MtlDocument& doc, const std::string& name) {
  LandsatProduct product;
  // Collection 1 keeps names and files in PRODUCT_METADATA; Collection 2 its files in
  // PRODUCT_CONTENTS, the craft in IMAGE_ATTRIBUTES, and the rescaling per product level.
  std::string filesGroup, craftGroup, rescalingGroup, quantizeGroup, qaKey;
  if (doc.topGroup == "L1_METADATA_FILE") {
    product.collection = 1;
    filesGroup = craftGroup = "PRODUCT_METADATA";
    rescalingGroup = "RADIOMETRIC_RESCALING";
    quantizeGroup = "MIN_MAX_PIXEL_VALUE";
    qaKey = "FILE_NAME_BAND_QUALITY";
    product.qaKind = QaKind::Collection1;
  } else if (doc.topGroup == "LANDSAT_METADATA_FILE") {
    product.collection = 2;
    filesGroup = "PRODUCT_CONTENTS";
    craftGroup = "IMAGE_ATTRIBUTES";
    const std::string* level = doc.find(filesGroup, "PROCESSING_LEVEL");
    // A PROCESSING_LEVEL that begins with "L2" means level 2; any other value, or none, means
    // level 1.
    product.level = level && level->rfind("L2", 0) == 0 ? 2 : 1;
    rescalingGroup = quantizeGroup = product.level == 2 ? "LEVEL2_SURFACE_REFLECTANCE_PARAMETERS"
                                                        : "LEVEL1_RADIOMETRIC_RESCALING";
    // Level 2 reads both its rescaling and its quantize limits from the surface reflectance group.
    if (product.level == 1) quantizeGroup = "LEVEL1_MIN_MAX_PIXEL_VALUE";
    qaKey = "FILE_NAME_QUALITY_L1_PIXEL";
    product.qaKind = QaKind::Collection2;
  } else {
    throw ESceneError(name + " is not Landsat product metadata (its first group is " +
                      (doc.topGroup.empty() ? std::string("missing") : doc.topGroup) + ")");
  }

  const std::string* craft = doc.find(craftGroup, "SPACECRAFT_ID");
  const std::string* sensor = doc.find(craftGroup, "SENSOR_ID");
  if (!craft || !sensor) throw ESceneError(name + " names no spacecraft or sensor");
  std::string craftText = *craft;
  // "LANDSAT_8" with sensor "OLI_TIRS" gives "Landsat 8 OLI_TIRS".
  if (craftText.rfind("LANDSAT_", 0) == 0) craftText = "Landsat " + craftText.substr(8);
  product.sensor = craftText + " " + *sensor;

  std::vector<int> numbers;
  // Sensor names must match exactly. Band 6 of TM and ETM is left out of their list.
  if (*sensor == "TM" || *sensor == "ETM")
    numbers = {1, 2, 3, 4, 5, 7};
  else if (*sensor == "OLI" || *sensor == "OLI_TIRS")
    numbers = {1, 2, 3, 4, 5, 6, 7};
  else
    throw ESceneError(name + ": the sensor " + *sensor +
                      " is not one whose reflective bands can be read (TM, ETM, OLI)");

  // Level-1 rescaling gives reflectance without the sun's angle: (M x DN + A) / sin(sun
  // elevation) is top-of-atmosphere reflectance. An elevation that is missing or not above the
  // horizon leaves the bands without one; one that is not an angle of -90..90 is damage.
  std::optional<double> sunSine;
  if (product.level == 1) {
    const std::optional<double> elevation =
        numberAt(doc, name, "IMAGE_ATTRIBUTES", "SUN_ELEVATION", -90, 90);
    // An elevation of 30 degrees gives a sine of 0.5, which doubles both factors below: a
    // multiplier of 2e-5 becomes 4e-5.
    if (elevation && *elevation > 0)
      sunSine = std::sin(*elevation * std::numbers::pi / 180);
  }

  for (int number : numbers) {
    const std::string n = std::to_string(number);
    const std::string* file = doc.find(filesGroup, "FILE_NAME_BAND_" + n);
    // Every band of the sensor's list must name a file, or the whole product is refused.
    if (!file) throw ESceneError(name + " names no file for band " + n);
    LandsatBand band;
    band.number = number;
    band.fileKey = "FILE_NAME_BAND_" + n;
    band.fileName = fileEntry(name, band.fileKey, *file);
    // Reflectance is sample x mult + add, about 0..1 for every product; samples are at most
    // 16 bits.
    band.reflectanceMult =
        numberAt(doc, name, rescalingGroup, "REFLECTANCE_MULT_BAND_" + n, 1e-12, 1);
    band.reflectanceAdd = numberAt(doc, name, rescalingGroup, "REFLECTANCE_ADD_BAND_" + n, -10, 10);
    band.name = (product.level == 2 ? "SR_B" : "B") + n;
    // Level-2 factors are already reflectance, so only level 1 is divided by the sun's sine.
    if (product.level == 1 && band.reflectanceMult) {
      if (sunSine) {
        *band.reflectanceMult /= *sunSine;
        if (band.reflectanceAdd) *band.reflectanceAdd /= *sunSine;
      } else {
        // Without a usable sun elevation, a level-1 band keeps no reflectance factors at all,
        // rather than factors that leave the sun out.
        band.reflectanceMult.reset();
        band.reflectanceAdd.reset();
      }
    }
    // A quantize maximum must be a whole number from 1 to 65535; when it is absent, the band has
    // none.
    if (const auto max =
            numberAt(doc, name, quantizeGroup, "QUANTIZE_CAL_MAX_BAND_" + n, 1, 65535, true))
      band.quantizeCalMax = static_cast<std::int64_t>(*max);
    product.bands.push_back(band);
  }
  product.qaFileKey = qaKey;
  // The quality file is optional, but a name that is given must still be a plain one.
  if (const std::string* qa = doc.find(filesGroup, qaKey))
    product.qaFileName = fileEntry(name, qaKey, *qa);
  return product;
}

bool isMtlArgument(const std::string& argument) {
  constexpr std::string_view kTail = "_mtl.txt";
  if (argument.size() < kTail.size()) return false;
  // The comparison lower-cases the argument's characters only, so "..._MTL.txt" and "..._mtl.TXT"
  // both match.
  return std::equal(kTail.begin(), kTail.end(), argument.end() - kTail.size(), [](char a, char b) {
    return a == std::tolower(static_cast<unsigned char>(b));
  });
}

}  // namespace vandrel::gdal
