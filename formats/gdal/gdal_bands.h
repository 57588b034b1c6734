#pragma once
// Bands read through GDAL: GeoTIFF, PNG and JPEG rasters (each band a layer; "FILE:N" picks
// band N, 1-based) and Landsat product metadata files, which stand for their reflective bands
// in band order. Only 8-bit unsigned and 16-bit bands are opened; every other sample type
// (signed bytes too) is refused when the file is opened, before a pixel is read. Only
// regular files that hold their own pixels are read (see gdal_setup.h); a metadata file
// names plain files in its own folder.
#include <cstddef>
#include <string>

#include "core/band_source.h"

namespace vandrel::gdal {

// Opens one band-list entry that is not a BMP, reading headers only. Throws
//   EFOpenError("Cannot open file <path>")  the file does not exist or is not a regular
//       file (a pipe, a device), with the reason in its detailed() text
//   ESceneError                             a file the band drivers cannot read (a VRT or
//       service description too), a GDAL virtual path, a sample type other than unsigned
//       8-bit or 16-bit integers, "FILE:N" past the file's bands, metadata that is damaged,
//       larger than kMaxMtlBytes, or names a band file that is missing, not a plain name or
//       a link leading out of its folder.
// The result's sources keep the file open and read it on request.
OpenedArgument openBandArgument(const std::string& argument);

// How many band reads are still running after their callers stopped waiting for them (a
// read's progress said stop); each ends on its own, at the latest before the process ends.
std::size_t abandonedReadsRunning();

}  // namespace vandrel::gdal
