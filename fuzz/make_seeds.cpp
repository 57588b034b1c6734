// Writes the fuzzer's seed corpus into the folder given: small files of every format the
// BMP reader accepts (each bit depth, both row orders, bit-field masks, RLE8 and RLE4 with
// deltas and absolute runs, core headers), and with a sample band given, a crop of it.
//   bmp_fuzz_seeds OUT_DIR [SAMPLE_BAND.bmp]
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/core/bmp_builder.h"

using vandrel::RGB;
using vandrel::TColor;
using vandrel::testing::BmpFile;
using vandrel::testing::packRows;

namespace {

// Each value is (7i + 3) mod modulo, times scale. With modulo 2 this gives 1, 0, 1, ..., and with
// modulo 256 and scale 1 it gives 3, 10, 17.
std::vector<std::uint32_t> pattern(int w, int h, std::uint32_t modulo, std::uint32_t scale) {
  std::vector<std::uint32_t> v;
  for (int i = 0; i < w * h; ++i)
    v.push_back(static_cast<std::uint32_t>(i * 7 + 3) % modulo * scale);
  return v;
}

std::vector<TColor> table(int n) {
  std::vector<TColor> t;
  for (int i = 0; i < n; ++i) t.push_back(RGB(i * 29, 255 - i, i));
  return t;
}

}  // namespace

// Without an output folder it prints the usage and returns 2.
int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUT_DIR [SAMPLE_BAND.bmp]\n", argv[0]);
    return 2;
  }
  const std::string out = argv[1];
  int written = 0;
  // Writes the builder's bytes to OUT_DIR/name.bmp and counts the file for the closing message.
  const auto save = [&](const std::string& name, const BmpFile& f) {
    const auto bytes = f.bytes();
    std::ofstream(out + "/" + name + ".bmp", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    ++written;
  };
  // Makes twelve seeds of 5 x 3 pixels, six depths in both row orders. A negative height marks
  // top-down rows, and packRows is told the same order.
  for (int bits : {1, 4, 8, 16, 24, 32}) {
    for (bool topDown : {false, true}) {
      BmpFile f;
      f.width = 5;
      f.height = topDown ? -3 : 3;
      f.bitCount = bits;
      if (bits <= 8) f.palette = table(1 << bits);
      // Palette depths keep each value a valid index below 2^bits; the wider depths scale by 4099
      // so values spread over more bits.
      const std::uint32_t modulo = bits <= 8 ? (1u << bits) : 0xFFFFFF;
      f.pixels = packRows(5, 3, bits, pattern(5, 3, modulo, bits <= 8 ? 1 : 4099), topDown);
      save("bits" + std::to_string(bits) + (topDown ? "_topdown" : ""), f);
    }
  }
  for (bool topDown : {false, true}) {
    // Large enough to be read from its file in pieces by the fuzz build.
    BmpFile f;
    f.width = 41;
    f.height = topDown ? -30 : 30;
    // Every index not divisible by 3 is grey; indices 0, 3, 6, ... get RGB(255 - i, 0, i) instead.
    for (int i = 0; i < 256; ++i) f.palette.push_back(i % 3 ? RGB(i, i, i) : RGB(255 - i, 0, i));
    f.pixels = packRows(41, 30, 8, pattern(41, 30, 256, 1), topDown);
    save(topDown ? "band8_topdown" : "band8", f);
  }
  {
    BmpFile f;
    // Compression 3 is bit fields; these masks are 5-6-5 red, green and blue.
    f.bitCount = 16;
    f.compression = 3;
    f.width = 3;
    f.height = 2;
    f.masks = {0xF800, 0x07E0, 0x001F};
    f.pixels = packRows(3, 2, 16, pattern(3, 2, 65536, 977), false);
    save("bitfields16", f);
    // The same builder is reused with a 124-byte header, 32 bits and four masks.
    f.headerSize = 124;
    f.bitCount = 32;
    f.masks = {0xFF000000, 0xFF0000, 0xFF00, 0xFF};
    f.pixels = packRows(3, 2, 32, pattern(3, 2, 0xFFFFFF, 5), false);
    save("bitfields32_v5", f);
  }
  {
    BmpFile f;
    // A 12-byte header is the core header.
    f.headerSize = 12;
    f.width = 4;
    f.height = 2;
    f.palette = table(256);
    f.pixels = packRows(4, 2, 8, pattern(4, 2, 256, 1), false);
    save("core_header8", f);
  }
  {
    BmpFile f;
    f.compression = 1;
    f.width = 6;
    f.height = 3;
    f.palette = table(256);
    // Compression 1 is RLE8. The stream gives 3 x index 7, end of line, an absolute run 1 2 3
    // padded with 0, a delta of (1, 1), 2 x index 4, end of line, 6 x index 9, and end of bitmap.
    f.pixels = {3, 7, 0, 0, 0, 3, 1, 2, 3, 0, 0, 2, 1, 1, 2, 4, 0, 0, 6, 9, 0, 1};
    save("rle8", f);
    // RLE4 on the same 6 x 3 size: 5 nibbles alternating 1 and 2, end of line, absolute nibbles 1
    // 2 3 4 5 padded with a zero byte, a delta of (1, 1), one nibble A, and end of bitmap.
    f.compression = 2;
    f.bitCount = 4;
    f.palette = table(16);
    f.pixels = {5, 0x12, 0, 0, 0, 5, 0x12, 0x34, 0x50, 0, 0, 2, 1, 1, 1, 0xAB, 0, 1};
    save("rle4", f);
  }
  if (argc > 2) {
    // A 24 x 16 crop of a grey band (8 bits, bottom-up, offset at byte 10, width at 18).
    std::ifstream in(argv[2], std::ios::binary);
    const std::vector<std::uint8_t> band((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
    // More than the 54 bytes of the file and info headers.
    if (band.size() > 54) {
      // Reads a little-endian 32-bit field.
      const auto u32 = [&](std::size_t at) {
        return band[at] | band[at + 1] << 8 | band[at + 2] << 16 | band[at + 3] << 24;
      };
      const std::size_t offset = static_cast<std::size_t>(u32(10));
      // Each 8-bit row is padded to a multiple of 4 bytes: width 7001 gives stride 7004.
      const std::size_t stride = (static_cast<std::size_t>(u32(18)) + 3) / 4 * 4;
      BmpFile f;
      f.width = 24;
      f.height = 16;
      for (int i = 0; i < 256; ++i) f.palette.push_back(RGB(i, i, i));
      for (std::size_t y = 0; y < 16; ++y) {
        for (std::size_t x = 0; x < 24; ++x) {
          // Takes stored rows 100 to 115 (bottom-up) and columns 100 to 123; bytes past the end of
          // the file become 0.
          const std::size_t at = offset + (100 + y) * stride + 100 + x;
          f.pixels.push_back(at < band.size() ? band[at] : 0);
        }
      }
      save("sample_crop", f);
    }
  }
  std::printf("%d seed files in %s\n", written, out.c_str());
  return 0;
}
