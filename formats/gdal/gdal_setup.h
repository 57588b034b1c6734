#pragma once
// GDAL as this program uses it: band files come from strangers, so GDAL reads only what a
// file holds itself.
#include <string>

namespace vandrel::gdal {

// Makes GDAL ready, once per process, before its first use: only the drivers the programs
// need stay registered (bands: GeoTIFF, PNG, JPEG; results: COG, GeoTIFF, in-memory
// images), so no file can lead GDAL to another file, a service or a network address; the
// network file systems refuse every address; GDAL's own reports never reach the terminal
// (each thread's last report stays for CPLGetLastErrorMsg, which our messages quote).
void prepareGdal();

// The drivers a band file is opened with, for GDALOpenEx; null-terminated.
extern const char* const kBandDrivers[];

// GDAL's last report in this thread, shortened for a message; empty when it gave none.
std::string lastGdalReport();

}  // namespace vandrel::gdal
