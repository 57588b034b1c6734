#pragma once
// Writing 16-colour BMP files and icon/cursor images for the program's resources.
#include <array>
#include <cstdint>
#include <vector>

namespace vandrel::restool {

// A 4-bit picture: palette indices 0..15, rows from the top down.
struct IndexedImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;         // width x height indices
  std::array<std::uint32_t, 16> palette{};  // 0x00RRGGBB
  std::uint8_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// One row of indices as BI_RLE4 codes, without the end-of-line code: encoded runs of one or
// two alternating colours, absolute runs (3 to 255 pixels, padded to a 16-bit boundary) for
// stretches without such runs.
std::vector<std::uint8_t> encodeRle4Row(const std::uint8_t* row, int width);

// A whole bottom-up BMP file (info header, 16-entry palette) compressed as BI_RLE4: each row
// followed by end-of-line, the last by end-of-bitmap.
std::vector<std::uint8_t> encodeRle4Bmp(const IndexedImage& image);

// A .ico file with one 16-colour image (4-bit XOR bitmap and 1-bit AND mask). `transparent`
// names the index whose pixels are left transparent by the mask (-1: none).
std::vector<std::uint8_t> encodeIco(const IndexedImage& image, int transparent);

// A .cur file with one monochrome image: rows of '#' (black), 'o' (white) and anything else
// (transparent), all `rows` of equal length; the hot spot is stored in the directory entry.
std::vector<std::uint8_t> encodeMonoCursor(const std::vector<const char*>& rows, int hotX,
                                           int hotY);

}  // namespace vandrel::restool
