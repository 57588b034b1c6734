/*
 * Checks the BMP reader against files built byte by byte with BmpFile and packRows, never by the
 * encoder under test. Each parameterised suite builds its cases once, and gtest names each
 * instance after the case's name. BmpDecode compares every pixel from decodeBmp with an expected
 * list and every byte from decodeBmpBand with that list's bandByte values. BmpCorrupt requires
 * both decoders to throw EBitmapError with the same message. BmpBandFile and BmpExcess write
 * temporary files, so that readBmp and readBmpBand, which read in pieces, can be compared with
 * decoding the whole buffer. BmpExcess also bounds the peak memory of those reads.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/bmp.h"
#include "core/errors.h"
#include "tests/core/bmp_builder.h"

namespace vandrel {
namespace {

using testing::BmpFile;
using testing::packRows;
using Bytes = std::vector<std::uint8_t>;

// One decode case; expected holds width * height colours in row-major order.
struct DecodeCase {
  std::string name;
  Bytes file;
  int width = 0;
  int height = 0;
  std::vector<TColor> expected;  // rows from the top
};

// The green value 255 - i differs for every index below 256, so a decoder that picks the wrong
// entry shows up. For example, i = 0 gives RGB(11, 255, 0).
std::vector<TColor> palette(int n) {
  std::vector<TColor> p;
  for (int i = 0; i < n; ++i) p.push_back(RGB(i * 37 + 11, 255 - i, i * 7));
  return p;
}

// Every bit depth, both row orders, widths 1 to 5 (every row padding), two rows.
std::vector<DecodeCase> uncompressedCases() {
  // 6 bit depths x 2 row orders x 5 widths gives 60 cases.
  std::vector<DecodeCase> cases;
  // The 16-bit words and the colours they stand for without masks (5-5-5).
  const std::uint32_t words[] = {0x7FFF, 0x7C00, 0x001F, 0x4210, 0x03E0};
  // Each 5-bit channel is expected to scale to 8 bits: 31 becomes 255 and 16 becomes 132, so
  // 0x4210, which has 16 in each channel, is mid grey.
  const TColor wordColors[] = {clWhite, RGB(255, 0, 0), RGB(0, 0, 255), RGB(132, 132, 132),
                               RGB(0, 255, 0)};
  for (int bits : {1, 4, 8, 16, 24, 32}) {
    for (bool topDown : {false, true}) {
      for (int w = 1; w <= 5; ++w) {
        const int h = 2;
        DecodeCase c;
        c.name = "bits" + std::to_string(bits) + "_w" + std::to_string(w) +
                 (topDown ? "_topdown" : "_bottomup");
        c.width = w;
        c.height = h;
        BmpFile f;
        f.width = w;
        f.height = topDown ? -h : h;
        f.bitCount = bits;
        std::vector<std::uint32_t> stored;
        for (int y = 0; y < h; ++y) {
          for (int x = 0; x < w; ++x) {
            // k mixes x and y so that neighbouring pixels differ. For example, x = 2, y = 1 gives
            // k = 12: index 0 at 1 bit, 12 at 4 bits and above, and words[2], pure blue, at 16
            // bits.
            const int k = x * 3 + y * 5 + 1;
            if (bits <= 8) {
              const int n = 1 << bits;
              // The table has the full 2^bits entries and is filled once, on the first pixel.
              if (f.palette.empty()) f.palette = palette(n);
              stored.push_back(static_cast<std::uint32_t>(k % n));
              c.expected.push_back(f.palette[static_cast<std::size_t>(k % n)]);
            } else if (bits == 16) {
              stored.push_back(words[k % 5]);
              c.expected.push_back(wordColors[k % 5]);
            } else {
              const TColor col = RGB(k * 20, 255 - k, k * 3 + 1);
              // The colour value goes in as it is; packRows writes its low byte last in each 3- or
              // 4-byte pixel, which gives blue, green, red order in the file.
              stored.push_back(static_cast<std::uint32_t>(col));
              c.expected.push_back(col);
            }
          }
        }
        // The values are in top-down order; packRows stores them bottom-up unless topDown, which
        // matches the sign given to f.height above.
        f.pixels = packRows(w, h, bits, stored, topDown);
        c.file = f.bytes();
        cases.push_back(c);
      }
    }
  }
  return cases;
}

// An 8-bit file of one row from its stored indices and table.
BmpFile oneRow8(std::vector<std::uint32_t> indices, std::vector<TColor> table) {
  // Sets colorsUsed to the table length, so the table written and the length declared always
  // agree.
  BmpFile f;
  f.width = static_cast<int>(indices.size());
  f.palette = std::move(table);
  f.colorsUsed = static_cast<std::uint32_t>(f.palette.size());
  f.pixels = packRows(f.width, 1, 8, indices, false);
  return f;
}

std::vector<DecodeCase> specialCases() {
  std::vector<DecodeCase> cases;
  // Serialises f straight away, so the case keeps the file as it was at the moment of the call.
  const auto add = [&](std::string name, const BmpFile& f, int w, int h,
                       std::vector<TColor> expected) {
    cases.push_back({std::move(name), f.bytes(), w, h, std::move(expected)});
  };
  std::vector<TColor> grey;
  for (int i = 0; i < 256; ++i) grey.push_back(RGB(i, i, i));
  // With a grey table, index 0 and index 255 are expected as the plain values 0 and clWhite.
  add("grey_137", oneRow8({137, 0, 255}, grey), 3, 1, {RGB(137, 137, 137), 0, clWhite});
  {
    auto table = grey;
    // Only entry 7 changes, so the result can come only from the table and not from reading the
    // index as a grey level.
    table[7] = RGB(200, 10, 10);
    add("table_7_is_200_10_10", oneRow8({7, 8}, table), 2, 1, {RGB(200, 10, 10), RGB(8, 8, 8)});
  }
  {
    BmpFile f;
    f.bitCount = 24;
    // One 3-byte pixel plus one padding byte fills the 4-byte row. The expected 0x010203 holds
    // blue 1, green 2 and red 3 in the 0x00BBGGRR layout.
    f.pixels = {1, 2, 3, 0};  // blue, green, red
    add("rgb24_b1_g2_r3", f, 1, 1, {0x010203});
  }
  // A table shorter than the bit depth allows: indices past it are black.
  add("short_table_8bit", oneRow8({0, 1, 5}, {RGB(1, 2, 3), RGB(4, 5, 6)}), 3, 1,
      {RGB(1, 2, 3), RGB(4, 5, 6), clBlack});
  {
    BmpFile f;
    f.bitCount = 4;
    f.width = 3;
    f.palette = {RGB(10, 0, 0), RGB(20, 0, 0), RGB(30, 0, 0)};
    f.colorsUsed = 3;
    // packRows stores the nibbles 2, 1 as 0x21 and index 9 as 0x90; 9 lies past the three declared
    // entries.
    f.pixels = packRows(3, 1, 4, {2, 1, 9}, false);
    add("short_table_4bit", f, 3, 1, {RGB(30, 0, 0), RGB(20, 0, 0), clBlack});
  }
  // Core headers: 16-bit sizes and 3-byte table entries of the full length.
  {
    BmpFile f;
    f.headerSize = 12;
    f.bitCount = 8;
    f.width = 2;
    f.height = 2;
    // A core header has no colorsUsed field, so a full 256-entry table of 3-byte entries is
    // written.
    f.palette = palette(256);
    f.pixels = packRows(2, 2, 8, {0, 1, 254, 255}, false);
    add("core_header_8bit", f, 2, 2, {f.palette[0], f.palette[1], f.palette[254], f.palette[255]});
  }
  {
    BmpFile f;
    f.headerSize = 12;
    f.bitCount = 1;
    f.width = 3;
    f.palette = {RGB(5, 6, 7), RGB(250, 251, 252)};
    f.pixels = packRows(3, 1, 1, {1, 0, 1}, false);
    add("core_header_1bit", f, 3, 1, {RGB(250, 251, 252), RGB(5, 6, 7), RGB(250, 251, 252)});
  }
  {
    BmpFile f;
    f.headerSize = 12;
    f.bitCount = 24;
    f.width = 2;
    f.pixels = packRows(2, 1, 24, {0x112233, 0x445566}, false);
    add("core_header_24bit", f, 2, 1, {0x112233, 0x445566});
  }
  // Bit-field masks after a 40-byte header and inside longer ones.
  {
    BmpFile f;
    f.bitCount = 16;
    f.compression = 3;
    f.width = 4;
    // In 5-6-5, the lowest green step (0x0020) is expected as 4 and the lowest blue step (0x0001)
    // as 8.
    f.masks = {0xF800, 0x07E0, 0x001F};  // 5-6-5
    f.pixels = packRows(4, 1, 16, {0xF800, 0x07E0, 0x0020, 0x0001}, false);
    add("bitfields_565_after_header", f, 4, 1,
        {RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 4, 0), RGB(0, 0, 8)});
  }
  {
    BmpFile f;
    f.headerSize = 124;
    f.bitCount = 32;
    f.compression = 3;
    f.width = 2;
    f.masks = {0x0000FF00, 0x00FF0000, 0xFF000000, 0};
    // Red sits in byte 1, green in byte 2 and blue in byte 3 of each little-endian word. Byte 0
    // has no mask, so the 0xFF in the second pixel must be ignored.
    f.pixels = {0x00, 10, 20, 30, 0xFF, 40, 50, 60};  // x r g b
    add("bitfields_32_in_v5_header", f, 2, 1, {RGB(10, 20, 30), RGB(40, 50, 60)});
  }
  {
    BmpFile f;
    f.headerSize = 56;
    f.bitCount = 16;
    f.compression = 3;
    f.width = 1;
    f.masks = {0x000F, 0x00F0, 0x0F00, 0xF000};  // 4-4-4-4, red lowest
    // The word 0xF08F gives red nibble F = 255, green nibble 8 = 136 and blue nibble 0; its top
    // nibble F falls under the fourth mask and is not used.
    f.pixels = {0x8F, 0xF0, 0, 0};
    add("bitfields_4444_in_56_byte_header", f, 1, 1, {RGB(255, 136, 0)});
  }
  {
    // Masks in a longer header count only for bit-field compression.
    BmpFile f;
    f.headerSize = 108;
    f.bitCount = 32;
    f.width = 1;
    // If these masks were used, red would come from byte 0 and give 1. The expected 0x010203 shows
    // the default blue, green, red order is kept.
    f.masks = {0xFF, 0xFF00, 0xFF0000, 0};
    f.pixels = {1, 2, 3, 4};
    add("v4_header_without_bitfields", f, 1, 1, {0x010203});
  }
  {
    // A pixel offset of 0: the pixels follow the table.
    BmpFile f = oneRow8({1, 0}, {RGB(9, 9, 9), RGB(90, 90, 90)});
    // bytes() writes offset 0 into the file header instead of the computed table end.
    f.pixelOffset = 0;
    add("pixel_offset_zero", f, 2, 1, {RGB(90, 90, 90), RGB(9, 9, 9)});
  }
  {
    // The last row's padding may be left out.
    BmpFile f = oneRow8({1, 0, 1}, {RGB(9, 9, 9), RGB(90, 90, 90)});
    // A 3-pixel 8-bit row has one padding byte; pop_back drops it, so the file ends exactly at the
    // last pixel.
    f.pixels.pop_back();
    add("last_row_unpadded", f, 3, 1, {RGB(90, 90, 90), RGB(9, 9, 9), RGB(90, 90, 90)});
  }

  // RLE: pixels the stream never sets keep palette entry 0 (not black here).
  const auto rle = [](int bits, int w, int h, Bytes stream) {
    BmpFile f;
    f.bitCount = bits;
    f.compression = bits == 8 ? 1 : 2;
    f.width = w;
    f.height = h;
    f.palette = palette(bits == 8 ? 256 : 16);
    f.pixels = std::move(stream);
    return f;
  };
  const auto p = palette(256);
  const auto colors = [&](std::initializer_list<int> idx) {
    std::vector<TColor> out;
    for (int i : idx) out.push_back(p[static_cast<std::size_t>(i)]);
    return out;
  };
  // The first row stored is the bottom row. {3,7} gives 7,7,7. {0,0} ends the line. {0,3,1,2,3,0}
  // holds three absolute pixels plus a pad byte, so the pair stays 16-bit aligned. {2,4} gives
  // 4,4. {0,1} ends the bitmap. The bottom row's last two pixels are never set and keep index 0.
  add("rle8_runs_absolute_eol", rle(8, 5, 2, {3, 7, 0, 0, 0, 3, 1, 2, 3, 0, 2, 4, 0, 1}), 5, 2,
      colors({1, 2, 3, 4, 4, 7, 7, 7, 0, 0}));
  // {1,5} sets (0, bottom). The delta {0,2,2,1} moves right 2 and up 1 to x = 2, the second row
  // from the bottom. {1,6} sets x = 2 there. Read top-down, the rows are 0000, 0060, 5000.
  add("rle8_delta", rle(8, 4, 3, {1, 5, 0, 2, 2, 1, 1, 6, 0, 1}), 4, 3,
      colors({0, 0, 0, 0, 0, 0, 0, 6, 5, 0, 0, 0}));
  add("rle8_absolute_even_no_padding", rle(8, 4, 1, {0, 4, 9, 8, 7, 6, 0, 1}), 4, 1,
      colors({9, 8, 7, 6}));
  // Once the top row is written, a stream that ends without {0,1} still gives the whole image.
  add("rle8_ends_after_last_row_without_eob", rle(8, 2, 2, {2, 1, 0, 0, 2, 3}), 2, 2,
      colors({3, 3, 1, 1}));
  // A 4-bit run alternates its byte's high nibble, then its low nibble: 0x12 over 5 pixels gives
  // 1,2,1,2,1.
  add("rle4_run_alternates", rle(4, 5, 1, {5, 0x12, 0, 1}), 5, 1, colors({1, 2, 1, 2, 1}));
  // Five absolute nibbles take three bytes (1,2 / 3,4 / 5,unused), and one pad byte brings the
  // data to four. The top row then holds the run 10,11,10, and its last two pixels keep index 0.
  add("rle4_absolute_padded", rle(4, 5, 2, {0, 5, 0x12, 0x34, 0x50, 0, 0, 0, 3, 0xAB, 0, 1}), 5, 2,
      colors({10, 11, 10, 0, 0, 1, 2, 3, 4, 5}));
  // Three nibbles take two bytes, an even count, so no pad byte follows. The low nibble of 0x70 is
  // ignored, and {1,0x55} adds one pixel of 5.
  add("rle4_absolute_odd_count", rle(4, 4, 1, {0, 3, 0x98, 0x70, 1, 0x55, 0, 1}), 4, 1,
      colors({9, 8, 7, 5}));
  // The delta {0,2,1,1} moves to x = 1 on the top row. The run {2,0xF0} then writes 15 and 0, and
  // {0,1} ends the bitmap.
  add("rle4_delta_then_eob", rle(4, 3, 2, {0, 2, 1, 1, 2, 0xF0, 0, 1}), 3, 2,
      colors({0, 15, 0, 0, 0, 0}));
  return cases;
}

// gtest prints a case by its name rather than by its bytes.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class BmpDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(BmpDecode, GivesEveryPixelsColourAndItsBandByte) {
  const DecodeCase& c = GetParam();
  const Raster r = decodeBmp(c.file);
  ASSERT_EQ(r.width(), c.width);
  ASSERT_EQ(r.height(), c.height);
  std::vector<TColor> got;
  for (int y = 0; y < r.height(); ++y)
    for (int x = 0; x < r.width(); ++x) got.push_back(r.pixel(x, y));
  EXPECT_EQ(got, c.expected);

  // The band path must give exactly the red byte of each pixel decodeBmp gives.
  const BandBytes band = decodeBmpBand(c.file);
  EXPECT_EQ(band.width, c.width);
  EXPECT_EQ(band.height, c.height);
  std::vector<std::uint8_t> reds;
  // Both decoders must agree, which is checked through the expected colours rather than through
  // the raster.
  for (TColor col : c.expected) reds.push_back(bandByte(col));
  EXPECT_EQ(band.pixels, reds);
}

// Case names are built only from letters, digits and underscores, so they are valid gtest names.
std::string caseName(const ::testing::TestParamInfo<DecodeCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Uncompressed, BmpDecode, ::testing::ValuesIn(uncompressedCases()),
                         caseName);
INSTANTIATE_TEST_SUITE_P(Special, BmpDecode, ::testing::ValuesIn(specialCases()), caseName);

struct CorruptCase {
  std::string name;
  Bytes file;
  // The exact what() text both decoders must give.
  std::string message;
};

constexpr const char* kInvalid = "Bitmap image is not valid";
constexpr const char* kReadError = "Stream read error";

std::vector<CorruptCase> corruptCases() {
  std::vector<CorruptCase> cases;
  // 3 x 2 pixels at 8 bits: each row has one padding byte, and the 1024-byte table starts at byte
  // 54.
  const auto valid = [] {
    BmpFile f;
    f.width = 3;
    f.height = 2;
    f.palette = palette(256);
    f.pixels = packRows(3, 2, 8, {1, 2, 3, 4, 5, 6}, false);
    return f;
  };
  const auto add = [&](std::string name, Bytes file, const char* message) {
    cases.push_back({std::move(name), std::move(file), message});
  };
  const auto with = [&](std::string name, const std::function<void(BmpFile&)>& change,
                        const char* message) {
    BmpFile f = valid();
    change(f);
    add(std::move(name), f.bytes(), message);
  };
  const Bytes good = valid().bytes();
  // Ten bytes are fewer than the 14-byte file header. Together with ten_bytes_not_bm, this shows
  // that a short file is a read error even when its signature is wrong.
  add("ten_bytes", Bytes(good.begin(), good.begin() + 10), kReadError);
  add("ten_bytes_not_bm", Bytes(10, 'x'), kReadError);
  {
    Bytes b = good;
    b[0] = 'M';
    b[1] = 'B';
    add("not_bm", b, kInvalid);
  }
  // A file that ends inside its info header is cut short like the stream it is read from.
  add("ends_inside_info_header", Bytes(good.begin(), good.begin() + 30), kReadError);
  // 54 + 1000 ends partway through the 1024-byte table.
  add("ends_inside_colour_table", Bytes(good.begin(), good.begin() + 54 + 1000), kReadError);
  // Cutting two bytes removes the padding byte and one pixel. A missing pad alone is accepted, as
  // in last_row_unpadded.
  add("pixels_cut_short", Bytes(good.begin(), good.end() - 2), kReadError);
  with(
      "planes_2", [](BmpFile& f) { f.planes = 2; }, kInvalid);
  with(
      "planes_0", [](BmpFile& f) { f.planes = 0; }, kInvalid);
  with(
      "header_size_20", [](BmpFile& f) { f.headerSize = 20; }, kInvalid);
  with(
      "bit_count_3", [](BmpFile& f) { f.bitCount = 3; }, kInvalid);
  with(
      "bit_count_0", [](BmpFile& f) { f.bitCount = 0; }, kInvalid);
  with(
      "jpeg_compression", [](BmpFile& f) { f.compression = 4; }, kInvalid);
  with(
      "rle4_on_8_bits", [](BmpFile& f) { f.compression = 2; }, kInvalid);
  with(
      "bitfields_on_8_bits", [](BmpFile& f) { f.compression = 3; }, kInvalid);
  with(
      "width_0", [](BmpFile& f) { f.width = 0; }, kInvalid);
  with(
      "width_negative", [](BmpFile& f) { f.width = -3; }, kInvalid);
  with(
      "height_0", [](BmpFile& f) { f.height = 0; }, kInvalid);
  // INT32_MIN has no positive int32 counterpart, so its row count cannot be taken as a top-down
  // height.
  with(
      "height_int_min", [](BmpFile& f) { f.height = INT32_MIN; }, kInvalid);
  with(
      "more_than_2_pow_31_pixels",
      [](BmpFile& f) {
        // 65536 x 32769 = 2,147,549,184 pixels, just above 2^31.
        f.width = 65536;
        f.height = 32769;
      },
      kInvalid);
  with(
      "huge_row_is_cut_short",
      [](BmpFile& f) {
        // A row of INT32_MAX 4-byte pixels is not refused as invalid; reading it runs past the
        // small file's end and gives a read error.
        f.width = INT32_MAX;
        f.height = 1;
        f.bitCount = 32;
        f.palette.clear();
      },
      kReadError);
  with(
      "colours_used_huge", [](BmpFile& f) { f.colorsUsed = 0xFFFFFFFF; }, kReadError);
  with(
      "pixel_offset_past_end", [](BmpFile& f) { f.pixelOffset = 0x7FFFFFFF; }, kReadError);
  {
    BmpFile f;
    f.bitCount = 16;
    f.compression = 3;
    f.masks = {0xF800};  // two of the three masks missing
    add("bitfield_masks_cut_short", f.bytes(), kReadError);
  }
  // BmpFile's default bit count is 8, so only the compression needs setting.
  const auto rle8 = [&](std::string name, int w, int h, Bytes stream, const char* message) {
    BmpFile f;
    f.compression = 1;
    f.width = w;
    f.height = h;
    f.palette = palette(256);
    f.pixels = std::move(stream);
    add(std::move(name), f.bytes(), message);
  };
  // RLE files must be bottom-up; a negative height is refused.
  rle8("rle_top_down", 2, -2, {0, 1}, kInvalid);
  rle8("rle_run_past_row_end", 4, 1, {5, 1, 0, 1}, kInvalid);
  rle8("rle_absolute_past_row_end", 2, 1, {0, 3, 1, 2, 3, 0, 0, 1}, kInvalid);
  // After {2,1} the position is x = 2, and moving right 3 reaches x = 5, past the width of 4.
  rle8("rle_delta_past_right_edge", 4, 2, {2, 1, 0, 2, 3, 0, 0, 1}, kInvalid);
  rle8("rle_delta_past_last_row", 4, 2, {0, 2, 0, 3, 0, 1}, kInvalid);
  // The first {1,1} fills the only pixel. End of line moves to a second row that does not exist,
  // so the next run is invalid.
  rle8("rle_run_after_last_row", 1, 1, {1, 1, 0, 0, 1, 1, 0, 1}, kInvalid);
  rle8("rle_absolute_data_cut_short", 8, 1, {0, 5, 1, 2}, kReadError);
  rle8("rle_delta_cut_short", 8, 1, {0, 2, 1}, kReadError);
  // The bottom row is complete but the top row is never written and no end-of-bitmap follows,
  // unlike rle8_ends_after_last_row_without_eob.
  rle8("rle_ends_before_image_is_complete", 2, 2, {2, 1, 0, 0}, kReadError);
  rle8("rle_odd_trailing_byte", 2, 2, {2, 1, 0}, kReadError);
  // A stream of only an end-of-bitmap code is accepted for small images; with 40000 x 40000 =
  // 1.6e9 pixels, still under the limit of more_than_2_pow_31_pixels, it must be refused as
  // invalid.
  rle8("rle_too_many_pixels_for_its_stream", 40000, 40000, {0, 1}, kInvalid);
  {
    BmpFile f;
    f.compression = 2;
    f.bitCount = 4;
    f.width = 3;
    f.palette = palette(16);
    // Four absolute nibbles are one more than the width of 3.
    f.pixels = {0, 4, 0x12, 0x34, 0, 1};
    add("rle4_absolute_past_row_end", f.bytes(), kInvalid);
  }
  return cases;
}

void PrintTo(const CorruptCase& c, std::ostream* os) { *os << c.name; }

class BmpCorrupt : public ::testing::TestWithParam<CorruptCase> {};

// Returns the what() text of an EBitmapError, or "no error" if fn returns. Any other exception
// type leaves the function and fails the test.
template <typename Fn>
std::string messageOf(Fn fn) {
  try {
    fn();
  } catch (const EBitmapError& e) {
    return e.what();
  }
  return "no error";
}

TEST_P(BmpCorrupt, IsRefusedWithItsMessageByBothDecoders) {
  const CorruptCase& c = GetParam();
  EXPECT_EQ(messageOf([&] { decodeBmp(c.file); }), c.message);
  EXPECT_EQ(messageOf([&] { decodeBmpBand(c.file); }), c.message);
}

INSTANTIATE_TEST_SUITE_P(Files, BmpCorrupt, ::testing::ValuesIn(corruptCases()),
                         [](const auto& info) { return info.param.name; });

// A file of zero bytes is an empty result, not an error, while ten bytes give a read error.
TEST(BmpRead, ZeroLengthFileIsEmptyRaster) {
  EXPECT_TRUE(decodeBmp({}).empty());
  const BandBytes band = decodeBmpBand({});
  EXPECT_EQ(band.width, 0);
  EXPECT_EQ(band.height, 0);
  EXPECT_TRUE(band.pixels.empty());
}

TEST(BmpRead, OneBitFileKeepsMonoFormatAndPalette) {
  BmpFile f;
  f.bitCount = 1;
  f.width = 2;
  f.palette = {RGB(1, 2, 3), RGB(4, 5, 6)};
  f.pixels = packRows(2, 1, 1, {1, 0}, false);
  const Raster r = decodeBmp(f.bytes());
  EXPECT_EQ(r.format(), PixelFormat::Mono);
  EXPECT_EQ(r.palette()[0], RGB(1, 2, 3));
  EXPECT_EQ(r.palette()[1], RGB(4, 5, 6));
  // Only 1-bit files keep Mono; an 8-bit file with a two-entry table is TrueColor.
  EXPECT_EQ(decodeBmp(oneRow8({1}, palette(2)).bytes()).format(), PixelFormat::TrueColor);
}

TEST(BmpRead, MissingFileNamesThePathPassed) {
  // The space in the folder name must appear unchanged in the message.
  const std::string path = std::string(VANDREL_TEST_DATA) + "/no such folder/band.bmp";
  EXPECT_EQ(messageOf([&] { readBmp(path); }), "Cannot open file " + path);
  EXPECT_EQ(messageOf([&] { readBmpBand(path); }), "Cannot open file " + path);
}

TEST(BmpRead, FoldersAndPipesCannotBeOpened) {
  const std::string pipe = ::testing::TempDir() + "vandrel_bmp_pipe";
  // mkfifo fails if the name exists, so anything left from an earlier run is removed first.
  std::remove(pipe.c_str());
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  // A pipe without a writer must not block the open.
  for (const std::string& path : {std::string(VANDREL_TEST_DATA), pipe}) {
    EXPECT_EQ(messageOf([&] { readBmp(path); }), "Cannot open file " + path);
    EXPECT_EQ(messageOf([&] { readBmpBand(path); }), "Cannot open file " + path);
  }
  // The reason is the file's kind, never what errno held from an earlier call.
  for (const auto& [path, reason] :
       {std::pair{std::string(VANDREL_TEST_DATA), "Is a directory"},
        std::pair{pipe, "a pipe, not a regular file"},
        std::pair{std::string("/dev/null"), "a device, not a regular file"}}) {
    // Each call starts with errno holding an unrelated value, so a reason taken from a stale errno
    // would not match.
    errno = ENOTTY;
    try {
      readBmpBand(path);
      ADD_FAILURE() << path << " was read";
    } catch (const EFOpenError& e) {
      // detailed() is the message followed by the reason in parentheses.
      EXPECT_EQ(e.detailed(), "Cannot open file " + path + " (" + reason + ")");
    }
  }
  std::remove(pipe.c_str());
}

// Large files, read by readBmpBand and readBmp in pieces (headers first, then 8-bit rows
// straight from the file a few hundred rows at a time, the rows of other formats at once, an
// RLE stream a chunk at a time), must give what decoding the whole file gives.
struct BandFileCase {
  // Also part of the temporary file's name, so it must differ from case to case.
  std::string name;
  BmpFile file;
};

void PrintTo(const BandFileCase& c, std::ostream* os) { *os << c.name; }

std::vector<BandFileCase> bandFileCases() {
  const int w = 1001, h = 600;  // rows padded by 3 bytes; several pieces of rows
  std::vector<std::uint32_t> values;
  // The values range from 0 to 250. At 24 bits they sit only in the red byte.
  for (int i = 0; i < w * h; ++i) values.push_back(static_cast<std::uint32_t>(i * 7 % 251));
  std::vector<TColor> grey;
  for (int i = 0; i < 256; ++i) grey.push_back(RGB(i, i, i));
  const auto make = [&](int bits, bool topDown, std::vector<TColor> table) {
    BmpFile f;
    f.width = w;
    f.height = topDown ? -h : h;
    f.bitCount = bits;
    f.palette = std::move(table);
    // At 24 bits the table is empty, so colorsUsed is 0.
    f.colorsUsed = static_cast<std::uint32_t>(f.palette.size());
    f.pixels = packRows(w, h, bits, values, topDown);
    return f;
  };
  std::vector<BandFileCase> cases{
      {"grey_bottom_up", make(8, false, grey)},
      {"grey_top_down", make(8, true, grey)},
      {"colour_table", make(8, false, palette(256))},
      {"short_table", make(8, false, palette(100))},
      {"rgb24", make(24, false, {})},
  };
  BmpFile longHeader = make(8, false, grey);
  // bytes() pads the info header with zeros to 70000 bytes, so the table starts 70014 bytes into
  // the file.
  longHeader.headerSize = 70000;
  cases.push_back({"header_past_first_read", longHeader});
  BmpFile farTable = make(4, false, palette(16));
  farTable.headerSize = 70000;
  // Every pixel is index 9, so every output depends on a table entry lying past the long header.
  farTable.pixels = packRows(w, h, 4, std::vector<std::uint32_t>(values.size(), 9), false);
  cases.push_back({"table_past_first_read", farTable});
  // RLE8: each row as absolute runs of 255 and short runs, then end of line.
  BmpFile rle = make(8, false, palette(256));
  rle.compression = 1;
  rle.pixels.clear();
  // fy counts file rows from the bottom, so it takes values row h - 1 - fy. Each 1001-pixel row is
  // three absolute runs of 255, each padded because 255 is odd, and 236 one-pixel runs.
  for (int fy = 0; fy < h; ++fy) {
    const std::uint32_t* row = values.data() + static_cast<std::size_t>(h - 1 - fy) * w;
    int x = 0;
    for (; x + 255 <= w; x += 255) {
      rle.pixels.insert(rle.pixels.end(), {0, 255});
      for (int k = 0; k < 255; ++k) rle.pixels.push_back(static_cast<std::uint8_t>(row[x + k]));
      rle.pixels.push_back(0);  // padding to 16 bits
    }
    for (; x < w; ++x) rle.pixels.insert(rle.pixels.end(), {1, static_cast<std::uint8_t>(row[x])});
    rle.pixels.insert(rle.pixels.end(), {0, 0});
  }
  // End of bitmap after the last row's end of line.
  rle.pixels.insert(rle.pixels.end(), {0, 1});
  cases.push_back({"rle8", rle});
  return cases;
}

class BmpBandFile : public ::testing::TestWithParam<BandFileCase> {};

TEST_P(BmpBandFile, ReadsWhatDecodingTheWholeFileGives) {
  const std::string path = ::testing::TempDir() + "vandrel_band_" + GetParam().name + ".bmp";
  const Bytes bytes = GetParam().file.bytes();
  const auto write = [&](std::size_t n) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, n, f), n);
    std::fclose(f);
  };
  write(bytes.size());
  const BandBytes band = readBmpBand(path);
  const BandBytes whole = decodeBmpBand(bytes);
  EXPECT_EQ(band.width, 1001);
  EXPECT_EQ(band.height, 600);
  // Comparing with == inside EXPECT_TRUE keeps a failure from printing 600,600 bytes.
  EXPECT_TRUE(band.pixels == whole.pixels);
  const Raster r = decodeBmp(bytes);
  const Raster fromFile = readBmp(path);
  ASSERT_EQ(fromFile.width(), 1001);
  ASSERT_EQ(fromFile.height(), 600);
  // Compares the first 1001 * 600 pixels of each raster.
  EXPECT_TRUE(std::equal(r.data(), r.data() + 1001 * 600, fromFile.data()));
  EXPECT_EQ(band.pixels.front(), bandByte(r.pixel(0, 0)));
  EXPECT_EQ(band.pixels.back(), bandByte(r.pixel(1000, 599)));
  // Index y * width + x: row 300, column 500.
  EXPECT_EQ(band.pixels[1001 * 300 + 500], bandByte(r.pixel(500, 300)));

  // In every case the last 1000 bytes are pixel data, so both file readers must report a read
  // error.
  write(bytes.size() - 1000);
  EXPECT_EQ(messageOf([&] { readBmpBand(path); }), kReadError);
  EXPECT_EQ(messageOf([&] { readBmp(path); }), kReadError);
  std::remove(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(Files, BmpBandFile, ::testing::ValuesIn(bandFileCases()),
                         [](const auto& info) { return info.param.name; });

// The largest resident memory of this process so far, in bytes.
std::uint64_t peakMemory() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  // ru_maxrss is in kilobytes on Linux. The peak never falls, so its growth bounds what the reads
  // below added.
  return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
}

// A file is read no further than its headers say: a small image followed by gigabytes (sparse
// here) costs what the small image costs, and a system file that never ends is refused.
struct ExcessCase {
  std::string name;
  BmpFile image;  // followed by 3 GiB of zero bytes
};

void PrintTo(const ExcessCase& c, std::ostream* os) { *os << c.name; }

class BmpExcess : public ::testing::TestWithParam<ExcessCase> {};

TEST_P(BmpExcess, IsReadAsFarAsItsHeadersSay) {
  const std::string path = ::testing::TempDir() + "vandrel_excess_" + GetParam().name + ".bmp";
  const Bytes bytes = GetParam().image.bytes();
  {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
  }
  // Extending with truncate adds 3 GiB of zeros without writing them.
  ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(bytes.size() + (std::uint64_t{3} << 30))),
            0);
  const std::uint64_t before = peakMemory();
  const BandBytes band = readBmpBand(path);
  const Raster raster = readBmp(path);
  // A 64 MiB allowance, far below the 3 GiB that follow the image.
  EXPECT_LT(peakMemory(), before + (std::uint64_t{64} << 20));
  std::remove(path.c_str());
  // Decoded from the bytes in memory, which have no trailing zeros.
  const BandBytes expected = decodeBmpBand(bytes);
  EXPECT_EQ(band.width, 16);
  EXPECT_EQ(band.height, 16);
  EXPECT_EQ(band.pixels, expected.pixels);
  EXPECT_EQ(raster.width(), 16);
  EXPECT_EQ(bandByte(raster.pixel(3, 5)), expected.pixels[5 * 16 + 3]);
}

std::vector<ExcessCase> excessCases() {
  std::vector<std::uint32_t> values;
  // The values range from 1 to 200, never 0, so rle8 pixels differ from pixels left at entry 0.
  for (int i = 0; i < 256; ++i) values.push_back(static_cast<std::uint32_t>(i * 5 % 200 + 1));
  std::vector<ExcessCase> cases;
  for (int bits : {8, 24}) {
    BmpFile f;
    f.width = 16;
    f.height = 16;
    f.bitCount = bits;
    if (bits == 8) f.palette = palette(256);
    f.pixels = packRows(16, 16, bits, values, false);
    cases.push_back({"bits" + std::to_string(bits), f});
  }
  BmpFile rle;
  rle.width = 16;
  rle.height = 16;
  rle.compression = 1;
  rle.palette = palette(256);
  for (int y = 0; y < 16; ++y)
    rle.pixels.insert(rle.pixels.end(), {16, static_cast<std::uint8_t>(y + 1), 0, 0});
  rle.pixels.insert(rle.pixels.end(), {0, 1});
  cases.push_back({"rle8", rle});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Files, BmpExcess, ::testing::ValuesIn(excessCases()),
                         [](const auto& info) { return info.param.name; });

TEST(BmpRead, FileWithoutEndIsRefused) {
  // Reports size 0, and reading it would go on for many gigabytes.
  const std::string path = "/proc/self/pagemap";
  const std::uint64_t before = peakMemory();
  // Such a file is refused as invalid, not as a read error.
  EXPECT_EQ(messageOf([&] { readBmpBand(path); }), kInvalid);
  EXPECT_EQ(messageOf([&] { readBmp(path); }), kInvalid);
  EXPECT_LT(peakMemory(), before + (std::uint64_t{64} << 20));
}

TEST(BmpRead, SampleSceneBandsLoadWithTheirSize) {
  for (const char* name : {"b1.bmp", "b2.bmp", "b3.bmp", "b4.bmp", "b5.bmp", "b7.bmp"}) {
    SCOPED_TRACE(name);
    const std::string path = std::string(VANDREL_SAMPLES) + "/" + name;
    const Raster r = readBmp(path);
    const BandBytes band = readBmpBand(path);
    // Each sample is 349 x 352.
    ASSERT_EQ(r.width(), 349);
    ASSERT_EQ(r.height(), 352);
    ASSERT_EQ(band.width, 349);
    ASSERT_EQ(band.height, 352);
    std::vector<std::uint8_t> reds;
    for (int y = 0; y < r.height(); ++y)
      for (int x = 0; x < r.width(); ++x) reds.push_back(bandByte(r.pixel(x, y)));
    EXPECT_EQ(band.pixels, reds);
    // Grey table: the top-left pixel is the stored byte of the last row in the file.
    const Bytes file = readWholeFile(path);
    // Only the low 16 bits of the pixel offset are read, from bytes 10 and 11.
    const std::size_t offset = file[10] | file[11] << 8;
    // 349 one-byte pixels pad to a stride of 352.
    const std::size_t stride = (349 + 3) / 4 * 4;
    // The file stores rows bottom-up, so band row 0 is stored row 351, and band's last byte is the
    // last pixel of stored row 0.
    EXPECT_EQ(band.pixels[0], file[offset + 351 * stride]);
    EXPECT_EQ(band.pixels.back(), file[offset + 348]);
  }
}

}  // namespace
}  // namespace vandrel
