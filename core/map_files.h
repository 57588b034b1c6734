#pragma once
// The files beside a BMP result of georeferenced bands that give it its place on the map, as
// GIS programs read them beside a BMP: a world file (NAME.wld for NAME.bmp: the pixel's size
// and rotation and the map coordinates of the upper-left pixel's centre, six lines) and the
// coordinate system in NAME.bmp.aux.xml, the file GDAL keeps a raster's own additions in.
#include <array>
#include <string>
#include <vector>

#include "core/band_source.h"

namespace vandrel {

// Whether results on `grid` can be georeferenced: it has a coordinate system and transform.
bool georeferenced(const BandGrid& grid);

// The world file's name for the image `name`: its extension replaced by .wld (appended when
// the file name has none).
std::string worldFileName(const std::string& name);

// The names writeMapFiles writes for the image `name`: its world file, then its .aux.xml.
std::vector<std::string> mapFileNames(const std::string& name);

// The world file of the geotransform (x0, dx/col, dx/row, y0, dy/col, dy/row): dx/col,
// dy/col, dx/row, dy/row, then x and y of the upper-left pixel's centre, one a line.
std::string worldFileText(const std::array<double, 6>& transform);

// The .aux.xml that gives an image the coordinate system `wkt`.
std::string crsAuxiliaryXml(const std::string& wkt);

// The map files of the image `name` on a georeferenced `grid`, as mapFileNames names them:
// name and text of each; none when the grid is not georeferenced.
struct MapFile {
  std::string name;
  std::string text;
};
std::vector<MapFile> mapFiles(const std::string& name, const BandGrid& grid);

// Writes the map files of a georeferenced `grid` beside the image at `path`, each like every
// result (written beside its name and renamed over it); returns their paths. Writes nothing
// and returns none when the grid is not georeferenced. Throws EFCreateError.
std::vector<std::string> writeMapFiles(const std::string& path, const BandGrid& grid);

}  // namespace vandrel
