#pragma once
// Windows BMP reading and writing.
//
// Reading accepts 1, 4 and 8 bits per pixel with a colour table (also shorter than the bit
// depth allows), 16, 24 and 32 bits with and without bit-field masks, RLE8 and RLE4, 12-byte
// core headers and info headers of 40 bytes and more, bottom-up and top-down rows. A file of
// length 0 is an empty raster. Failures throw (core/errors.h):
//   EFOpenError      the file cannot be opened             "Cannot open file <path>"
//   EInvalidGraphic  not "BM", planes != 1, or no image can be built from the headers, or
//                    sizes that overflow / exceed Raster::kMaxPixels / exceed what the file
//                    could describe                       "Bitmap image is not valid"
//   EReadError       the file ends inside its first 14 bytes, inside its colour table or
//                    inside its pixel data                 "Stream read error"
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/raster.h"

namespace vandrel {

// The whole file as a raster (one-bit files keep PixelFormat::Mono and their palette).
Raster decodeBmp(std::span<const std::uint8_t> file);
Raster readBmp(const std::string& path);

// A band: one byte per pixel, the band byte (red component) of each pixel's colour, rows
// from the top down. Decoded straight from the file's rows without a colour raster.
struct BandBytes {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // width x height entries
};
BandBytes decodeBmpBand(std::span<const std::uint8_t> file);
BandBytes readBmpBand(const std::string& path);

// The width and height the file's headers give, its pixels left unread. Throws as readBmp
// does for a file whose headers are not valid.
std::pair<int, int> bmpDimensions(const std::string& path);

// The raster as a BMP file in its own pixel format: one-bit rasters as 1 bit per pixel with
// their two-entry table, true colour as 24 bits. An empty raster is a file of length 0. A
// raster whose file would not fit the format's 32-bit sizes throws EInvalidGraphic.
std::vector<std::uint8_t> encodeBmp(const Raster& raster);
// The length of the file encodeBmp() makes of a width x height raster, one-bit (`mono`) or
// true colour; std::nullopt when the format's 32-bit sizes cannot hold it (a 24-bit file
// stops short of 4 GiB). Sizes of 0 or less give the length of the empty file, 0.
std::optional<std::uint64_t> bmpFileSize(int width, int height, bool mono);
// Writes encodeBmp() beside `path` and renames it over the target, so a failed save never
// destroys the previous file. Throws EFCreateError("Cannot create file <path>").
void writeBmp(const Raster& raster, const std::string& path);

// Reads a whole file; throws EFOpenError with `path` when it cannot be opened or read, or is
// not a regular file (a folder, a pipe, a device).
std::vector<std::uint8_t> readWholeFile(const std::string& path);
// Replaces `path` atomically with `bytes`: written to a temporary file beside it
// (".<name>.<pid>.<n>.tmp"), synced, renamed over the name (a link there is replaced itself,
// its target never written), and the folder synced. The first save into a folder removes
// temporary files there whose process is gone. Throws EFCreateError with `path` on failure.
void writeFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes);

}  // namespace vandrel
