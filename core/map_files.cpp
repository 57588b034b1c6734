/*
 * Builds the two side files that place an image on the map from a grid's geotransform and WKT
 * coordinate system. mapFiles pairs the names from mapFileNames with the texts from worldFileText
 * and crsAuxiliaryXml, world file first, and writeMapFiles writes them in that order. A grid
 * missing either the transform or the WKT gets no files.
 */
#include "core/map_files.h"

#include <charconv>
#include <span>

#include "core/bmp.h"
#include "core/document_text.h"

namespace vandrel {

bool georeferenced(const BandGrid& grid) {
  return grid.geoTransform.has_value() && !grid.crsWkt.empty();
}

std::string worldFileName(const std::string& name) {
  // A dot counts as an extension only after the last slash and not directly after it: "a/b.bmp"
  // gives "a/b.wld", "a.b/c" gives "a.b/c.wld", and "d/.x" gives "d/.x.wld".
  const std::size_t slash = name.rfind('/');
  const std::size_t dot = name.rfind('.');
  const bool extension =
      dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
  return (extension ? name.substr(0, dot) : name) + ".wld";
}

std::vector<std::string> mapFileNames(const std::string& name) {
  return {worldFileName(name), name + ".aux.xml"};
}

std::string worldFileText(const std::array<double, 6>& g) {
  // The world file places the centre of the upper-left pixel, the geotransform its corner.
  const double values[] = {g[1], g[4], g[2], g[5], g[0] + g[1] / 2 + g[2] / 2,
                           g[3] + g[4] / 2 + g[5] / 2};
  std::string text;
  for (double v : values) {
    char digits[64];
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, v);
    // If the conversion fails, the value's line is left empty but still ends in a newline, so the
    // file keeps its six lines.
    text.append(digits, ec == std::errc() ? end : digits);
    text += '\n';
  }
  return text;
}

std::string crsAuxiliaryXml(const std::string& wkt) {
  std::string xml = "<PAMDataset>\n  <SRS>";
  appendXmlText(xml, wkt);
  xml += "</SRS>\n</PAMDataset>\n";
  return xml;
}

std::vector<MapFile> mapFiles(const std::string& name, const BandGrid& grid) {
  if (!georeferenced(grid)) return {};
  const std::vector<std::string> names = mapFileNames(name);
  return {{names[0], worldFileText(*grid.geoTransform)}, {names[1], crsAuxiliaryXml(grid.crsWkt)}};
}

std::vector<std::string> writeMapFiles(const std::string& path, const BandGrid& grid) {
  std::vector<std::string> paths;
  for (const MapFile& file : mapFiles(path, grid)) {
    writeFileAtomically(file.name, std::span(reinterpret_cast<const std::uint8_t*>(file.text.data()),
                                             file.text.size()));
    paths.push_back(file.name);
  }
  return paths;
}

}  // namespace vandrel
