/*
 * Builds the bytes of 16-colour BMP, ICO and CUR files in memory from indexed pictures or
 * text-drawn rows. All three formats share the little-endian writers, the 40-byte info header and
 * the palette writer. encodeRle4Bmp compresses each row through encodeRle4Row, while the icon and
 * the cursor store an uncompressed XOR bitmap followed by a 1-bit AND mask, both bottom-up, behind
 * a 6-byte header and one 16-byte directory entry. Input is checked before any bytes are produced,
 * and bad sizes or indices throw std::invalid_argument.
 */
#include "shell/tools/rle4.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace vandrel::restool {
namespace {

// Little-endian, low byte first; bits above the sixteenth are dropped.
void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

// Length of the run at `i` whose pixels alternate between row[i] and row[i + 1] (one colour
// when both are equal), at most 255: exactly what one encoded RLE4 run can carry.
int alternatingRun(const std::uint8_t* row, int width, int i) {
  // A pixel in the row's last column has no partner, so it forms a run of one.
  if (i + 1 >= width) return 1;
  const std::uint8_t a = row[i], b = row[i + 1];
  // Any first two pixels form a run of two, which grows while each further pixel repeats the
  // colour two places back; example: 3 7 3 7 3 1 gives 5.
  int k = 2;
  while (i + k < width && k < 255 && row[i + k] == ((k & 1) ? b : a)) ++k;
  return k;
}

// A run worth encoding as such; shorter ones go into absolute runs, where a pixel costs half
// a byte.
constexpr int kMinEncodedRun = 4;

void putInfoHeader(std::vector<std::uint8_t>& out, int width, int height, int bitCount,
                   std::uint32_t compression, std::uint32_t imageSize, std::uint32_t colours) {
  // 40 is this header's own size; a BMP carries it after the 14-byte file header, while an icon or
  // cursor puts it at the start of its image data.
  put32(out, 40);
  put32(out, static_cast<std::uint32_t>(width));
  put32(out, static_cast<std::uint32_t>(height));
  put16(out, 1);
  put16(out, static_cast<std::uint32_t>(bitCount));
  put32(out, compression);
  put32(out, imageSize);
  put32(out, 2835);  // 72 dpi
  put32(out, 2835);
  put32(out, colours);
  put32(out, 0);
}

void putPalette(std::vector<std::uint8_t>& out, const std::uint32_t* colours, int count) {
  for (int i = 0; i < count; ++i) {
    const std::uint32_t c = colours[i];
    out.push_back(static_cast<std::uint8_t>(c));        // blue
    out.push_back(static_cast<std::uint8_t>(c >> 8));   // green
    out.push_back(static_cast<std::uint8_t>(c >> 16));  // red
    out.push_back(0);
  }
}

// One 1-bit AND-mask row (or monochrome XOR row), padded to 32 bits.
void putBitRow(std::vector<std::uint8_t>& out, const std::vector<bool>& bits) {
  // Rows are padded to whole 32-bit words: 32 pixels take 4 bytes, 33 take 8.
  const std::size_t bytes = ((bits.size() + 31) / 32) * 4;
  std::vector<std::uint8_t> row(bytes, 0);
  for (std::size_t x = 0; x < bits.size(); ++x)
    if (bits[x]) row[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
  out.insert(out.end(), row.begin(), row.end());
}

void checkImage(const IndexedImage& image) {
  if (image.width <= 0 || image.height <= 0 ||
      image.pixels.size() != static_cast<std::size_t>(image.width) * image.height)
    throw std::invalid_argument("picture size does not match its pixels");
  // Indices must fit in 4 bits because the BMP and icon writers pack two pixels into each byte.
  for (std::uint8_t p : image.pixels)
    if (p > 15) throw std::invalid_argument("palette index above 15");
}

}  // namespace

std::vector<std::uint8_t> encodeRle4Row(const std::uint8_t* row, int width) {
  std::vector<std::uint8_t> out;
  int i = 0;
  while (i < width) {
    const int run = alternatingRun(row, width, i);
    // Example: the row 5 5 5 5 5 2 starts with a run of five, written as 05 55; the lone 2 then
    // goes out as 01 20.
    if (run >= kMinEncodedRun) {
      out.push_back(static_cast<std::uint8_t>(run));
      const std::uint8_t second = run > 1 ? row[i + 1] : 0;
      out.push_back(static_cast<std::uint8_t>(row[i] << 4 | second));
      i += run;
      continue;
    }
    // Gather pixels until a run worth encoding starts.
    int j = i;
    while (j < width && j - i < 255 && alternatingRun(row, width, j) < kMinEncodedRun) ++j;
    // j stops where a run of four or more begins, at the row's end, or after 255 pixels; n is at
    // least 1 because the run at i was too short.
    const int n = j - i;
    if (n >= 3) {
      // Absolute run: 00, count, the pixels two to a byte, padded to a 16-bit boundary.
      out.push_back(0);
      out.push_back(static_cast<std::uint8_t>(n));
      // Example: n = 5 takes three data bytes, the last with a zero low half, and one pad byte
      // follows so that count and data end on a 16-bit boundary.
      const int bytes = (n + 1) / 2;
      for (int b = 0; b < bytes; ++b) {
        const std::uint8_t hi = row[i + 2 * b];
        const std::uint8_t lo = 2 * b + 1 < n ? row[i + 2 * b + 1] : 0;
        out.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
      }
      if (bytes % 2) out.push_back(0);
    } else {
      // One or two pixels: an encoded run of that length carries any two colours.
      out.push_back(static_cast<std::uint8_t>(n));
      out.push_back(static_cast<std::uint8_t>(row[i] << 4 | (n == 2 ? row[i + 1] : 0)));
    }
    i = j;
  }
  return out;
}

std::vector<std::uint8_t> encodeRle4Bmp(const IndexedImage& image) {
  checkImage(image);
  std::vector<std::uint8_t> data;
  // The last row of pixels is encoded first, so the top row, y 0, closes the data with
  // end-of-bitmap.
  for (int y = image.height - 1; y >= 0; --y) {  // bottom-up
    const auto row =
        encodeRle4Row(&image.pixels[static_cast<std::size_t>(y) * image.width], image.width);
    data.insert(data.end(), row.begin(), row.end());
    data.push_back(0);
    data.push_back(y == 0 ? 1 : 0);  // end of bitmap after the top row, else end of line
  }
  // A 14-byte file header, a 40-byte info header and 16 palette entries of 4 bytes: pixel data
  // starts at byte 118.
  const std::uint32_t offset = 14 + 40 + 16 * 4;
  std::vector<std::uint8_t> out;
  out.push_back('B');
  out.push_back('M');
  // The file size counts the headers as well as the compressed data.
  put32(out, offset + static_cast<std::uint32_t>(data.size()));
  put32(out, 0);
  put32(out, offset);
  putInfoHeader(out, image.width, image.height, 4, 2 /* BI_RLE4 */,
                static_cast<std::uint32_t>(data.size()), 16);
  putPalette(out, image.palette.data(), 16);
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

std::vector<std::uint8_t> encodeIco(const IndexedImage& image, int transparent) {
  checkImage(image);
  if (image.width > 256 || image.height > 256)
    throw std::invalid_argument("icons are at most 256 pixels wide and high");
  std::vector<std::uint8_t> dib;
  // Example: a 32-pixel row takes 16 bytes of 4-bit pixels and 4 bytes of mask.
  const std::size_t xorRow = ((static_cast<std::size_t>(image.width) * 4 + 31) / 32) * 4;
  const std::size_t andRow = ((static_cast<std::size_t>(image.width) + 31) / 32) * 4;
  // The height is doubled because an icon's image holds the XOR bitmap and the AND mask one above
  // the other; the image size counts both.
  putInfoHeader(dib, image.width, image.height * 2, 4, 0,
                static_cast<std::uint32_t>((xorRow + andRow) * image.height), 16);
  putPalette(dib, image.palette.data(), 16);
  for (int y = image.height - 1; y >= 0; --y) {
    std::vector<std::uint8_t> row(xorRow, 0);
    for (int x = 0; x < image.width; ++x) {
      // Transparent pixels get index 0 in the XOR bitmap, so the mask alone decides what shows
      // there; with transparent = -1 no pixel matches.
      const std::uint8_t p = image.at(x, y) == transparent ? 0 : image.at(x, y);
      // Even columns fill the high half of a byte, odd ones the low half.
      row[x / 2] |= static_cast<std::uint8_t>((x & 1) ? p : p << 4);
    }
    dib.insert(dib.end(), row.begin(), row.end());
  }
  for (int y = image.height - 1; y >= 0; --y) {
    std::vector<bool> mask(image.width);
    for (int x = 0; x < image.width; ++x) mask[x] = image.at(x, y) == transparent;
    putBitRow(dib, mask);
  }
  std::vector<std::uint8_t> out;
  put16(out, 0);
  put16(out, 1);  // icon
  put16(out, 1);  // one image
  // Width and height have one byte each, so 256 wraps to 0.
  out.push_back(static_cast<std::uint8_t>(image.width & 0xFF));
  out.push_back(static_cast<std::uint8_t>(image.height & 0xFF));
  out.push_back(16);  // colours
  out.push_back(0);
  put16(out, 1);  // planes
  put16(out, 4);  // bits per pixel
  put32(out, static_cast<std::uint32_t>(dib.size()));
  // The image data follows the 6-byte header and the single 16-byte directory entry.
  put32(out, 6 + 16);
  out.insert(out.end(), dib.begin(), dib.end());
  return out;
}

std::vector<std::uint8_t> encodeMonoCursor(const std::vector<const char*>& rows, int hotX,
                                           int hotY) {
  const int height = static_cast<int>(rows.size());
  // An empty list gives width 0 and is refused below; every row is measured against the first.
  const int width = height ? static_cast<int>(std::strlen(rows[0])) : 0;
  if (width <= 0 || width > 256 || height > 256)
    throw std::invalid_argument("cursor size out of range");
  for (const char* r : rows)
    if (static_cast<int>(std::strlen(r)) != width)
      throw std::invalid_argument("cursor rows differ in length");
  std::vector<std::uint8_t> dib;
  const std::size_t rowBytes = ((static_cast<std::size_t>(width) + 31) / 32) * 4;
  // One bit per pixel with a two-entry palette: index 0 black, index 1 white.
  putInfoHeader(dib, width, height * 2, 1, 0, static_cast<std::uint32_t>(rowBytes * 2 * height), 2);
  const std::uint32_t bw[2] = {0x000000, 0xFFFFFF};
  putPalette(dib, bw, 2);
  // XOR bitmap: white pixels set; AND mask: transparent pixels set.
  for (int y = height - 1; y >= 0; --y) {
    // '#' clears both bits (black), 'o' sets the XOR bit only (white), and any other character
    // sets only the mask bit, leaving the screen as it is.
    std::vector<bool> bits(width);
    for (int x = 0; x < width; ++x) bits[x] = rows[y][x] == 'o';
    putBitRow(dib, bits);
  }
  for (int y = height - 1; y >= 0; --y) {
    std::vector<bool> bits(width);
    for (int x = 0; x < width; ++x) bits[x] = rows[y][x] != '#' && rows[y][x] != 'o';
    putBitRow(dib, bits);
  }
  std::vector<std::uint8_t> out;
  put16(out, 0);
  put16(out, 2);  // cursor
  put16(out, 1);
  out.push_back(static_cast<std::uint8_t>(width & 0xFF));
  out.push_back(static_cast<std::uint8_t>(height & 0xFF));
  out.push_back(2);
  out.push_back(0);
  put16(out, static_cast<std::uint32_t>(hotX));  // a cursor keeps its hot spot here
  put16(out, static_cast<std::uint32_t>(hotY));
  put32(out, static_cast<std::uint32_t>(dib.size()));
  put32(out, 6 + 16);
  out.insert(out.end(), dib.begin(), dib.end());
  return out;
}

}  // namespace vandrel::restool
