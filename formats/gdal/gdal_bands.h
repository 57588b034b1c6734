#pragma once
// Bands read through GDAL: any raster GDAL reads (each band a layer; "FILE:N" picks band N,
// 1-based) and Landsat product metadata files, which stand for their reflective bands in
// band order. Only 8-bit unsigned and 16-bit bands are opened; every other sample type is
// refused when the file is opened, before a pixel is read.
#include <string>

#include "core/band_source.h"

namespace vandrel::gdal {

// Opens one band-list entry that is not a BMP, reading headers only. Throws
//   EFOpenError("Cannot open file <path>")  the file does not exist
//   ESceneError                             a file GDAL cannot read, a sample type other
//       than 8- or 16-bit integers, "FILE:N" past the file's bands, metadata that is
//       damaged or names a band file that is missing.
// The result's sources keep the file open and read it on request.
OpenedArgument openBandArgument(const std::string& argument);

}  // namespace vandrel::gdal
