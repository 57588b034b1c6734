// The resource generator's RLE4 encoder read back by the program's own BMP reader, and the
// committed resource files checked against what the generator draws.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/bmp.h"
#include "shell/tools/rle4.h"
#include "shell/tools/shell_art.h"

namespace vandrel::restool {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds the path from the VANDREL_SHELL_RES directory given at build time, so these tests read
// the resource files that are committed, not files written by the run.
Bytes resourceFile(const std::string& name) {
  return readWholeFile(std::string(VANDREL_SHELL_RES) + "/" + name);
}

// Reads a little-endian 32-bit field, as BMP, ICO and CUR headers store them; the top byte is cast
// first because shifting a promoted int by 24 could reach its sign bit.
std::uint32_t u32(const Bytes& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
// Reads a little-endian 16-bit field, e.g. bits per pixel at BMP offset 28.
std::uint16_t u16(const Bytes& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

// The palette runs in equal grey steps from 0x000000 at index 0 to 0xFFFFFF at index 15, so each
// index has its own colour and a decoder that mixes up indices shows it.
IndexedImage greyLadder(int width, int height, const std::vector<std::uint8_t>& pixels) {
  IndexedImage img;
  img.width = width;
  img.height = height;
  img.pixels = pixels;
  for (int i = 0; i < 16; ++i) img.palette[i] = 0x111111u * static_cast<std::uint32_t>(i);
  return img;
}

// Every pixel of `file`, decoded by the program's reader, has its palette colour in `img`.
void expectDecodesTo(const Bytes& file, const IndexedImage& img) {
  // decodeBmp is the program's reader, so these checks cover its RLE4 decoding as well as the
  // encoder.
  const Raster r = decodeBmp(file);
  ASSERT_EQ(r.width(), img.width);
  ASSERT_EQ(r.height(), img.height);
  for (int y = 0; y < img.height; ++y) {
    for (int x = 0; x < img.width; ++x) {
      const std::uint32_t c = img.palette[img.at(x, y)];
      const TColor want = RGB(c >> 16 & 0xFF, c >> 8 & 0xFF, c & 0xFF);
      ASSERT_EQ(r.pixel(x, y), want) << "pixel (" << x << ", " << y << ")";
    }
  }
}

struct RowCase {
  const char* name;
  std::vector<std::uint8_t> row;
};

// Seeded, so each case gets the same pixels on every run; `colours` must be above zero because of
// the modulo.
std::vector<std::uint8_t> noise(int n, unsigned seed, int colours) {
  std::mt19937 gen(seed);
  std::vector<std::uint8_t> v(n);
  for (auto& p : v) p = static_cast<std::uint8_t>(gen() % colours);
  return v;
}

std::vector<std::uint8_t> alternating(int n, std::uint8_t a, std::uint8_t b) {
  std::vector<std::uint8_t> v(n);
  for (int i = 0; i < n; ++i) v[i] = (i & 1) ? b : a;
  return v;
}

std::vector<std::uint8_t> concat(std::initializer_list<std::vector<std::uint8_t>> parts) {
  std::vector<std::uint8_t> v;
  for (const auto& p : parts) v.insert(v.end(), p.begin(), p.end());
  return v;
}

// Lengths above 255 need more than one code, because an RLE4 count is a single byte; odd lengths
// reach the half-filled last byte and the padding of absolute runs.
const RowCase kRows[] = {
    {"one_pixel", {7}},
    {"two_colours", {1, 2}},
    {"three_different", {1, 2, 3}},
    {"five_different_padded", {1, 2, 3, 4, 5}},
    {"four_alike", {9, 9, 9, 9}},
    {"alternating_beyond_255", alternating(300, 3, 8)},
    {"single_colour_600", std::vector<std::uint8_t>(600, 15)},
    {"noise_600", noise(600, 2, 16)},
    {"two_colour_noise", noise(301, 3, 2)},
    {"runs_between_noise",
     concat({noise(5, 4, 16), std::vector<std::uint8_t>(7, 0), noise(3, 5, 16),
             std::vector<std::uint8_t>(260, 4), noise(1, 6, 16)})},
    {"width_1", noise(1, 7, 16)},
    {"width_2", noise(2, 8, 16)},
    {"width_3", noise(3, 9, 16)},
    {"width_4", noise(4, 10, 16)},
    {"width_5", noise(5, 11, 16)},
};

class Rle4RowTest : public testing::TestWithParam<RowCase> {};

// Two rows, the second the first reversed, so runs also end at the row's start.
TEST_P(Rle4RowTest, ReadsBackAsWritten) {
  // Rows are appended top row first; the reversed copy also starts with the run that ends the
  // first row.
  const auto& row = GetParam().row;
  const int w = static_cast<int>(row.size());
  std::vector<std::uint8_t> pixels = row;
  pixels.insert(pixels.end(), row.rbegin(), row.rend());
  const IndexedImage img = greyLadder(w, 2, pixels);
  expectDecodesTo(encodeRle4Bmp(img), img);
}

INSTANTIATE_TEST_SUITE_P(Rows, Rle4RowTest, testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

// Encoded runs are a count byte and a byte holding two nibbles that alternate, e.g. {2,7,2,7,2,7}
// becomes 0x06 0x27; absolute runs are 0x00, the count and packed nibbles, padded to an even
// number of bytes, e.g. five pixels fill three bytes and get one 0x00.
TEST(Rle4Codes, RunsAbsoluteRunsAndTheirPadding) {
  struct Case {
    std::vector<std::uint8_t> row;
    Bytes codes;
  } cases[] = {
      {{5}, {0x01, 0x50}},
      {{5, 6}, {0x02, 0x56}},
      {{1, 2, 3}, {0x00, 0x03, 0x12, 0x30}},                    // 2 bytes: aligned
      {{1, 2, 3, 4, 5}, {0x00, 0x05, 0x12, 0x34, 0x50, 0x00}},  // 3 bytes: padded
      {{4, 4, 4, 4, 4}, {0x05, 0x44}},
      {{2, 7, 2, 7, 2, 7}, {0x06, 0x27}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(encodeRle4Row(c.row.data(), static_cast<int>(c.row.size())), c.codes);
}

TEST(Rle4Codes, LinesEndWithEndOfLineAndTheBitmapWithEndOfBitmap) {
  // Both rows are single runs, so the expected bytes hold only run codes and the line and bitmap
  // end markers.
  const IndexedImage img = greyLadder(2, 2, {1, 1, 2, 2});
  const Bytes file = encodeRle4Bmp(img);
  // BMP offset 10 holds where the pixel data starts, so this slices off the headers whatever their
  // size.
  const Bytes data(file.begin() + u32(file, 10), file.end());
  // Bottom row first.
  EXPECT_EQ(data, (Bytes{0x02, 0x22, 0x00, 0x00, 0x02, 0x11, 0x00, 0x01}));
  // Offset 34 is the image size field of the info header, which must count exactly these code
  // bytes.
  EXPECT_EQ(u32(file, 34), data.size());
}

// Byte-for-byte equality, so any change to the art or the encoders means the committed files must
// be written again.
TEST(ShellResources, CommittedFilesAreWhatTheGeneratorDraws) {
  EXPECT_EQ(resourceFile("splash.bmp"), encodeRle4Bmp(splashArt()));
  EXPECT_EQ(resourceFile("vandrel.ico"), encodeIco(iconArt(), kIconTransparentIndex));
  EXPECT_EQ(resourceFile("handcursor.cur"),
            encodeMonoCursor(handCursorArt(), kHandHotX, kHandHotY));
}

// Offsets are the standard BITMAPINFOHEADER fields: width at 18, height at 22, compression at 30
// and colours used at 46.
TEST(ShellResources, SplashPictureIsA240By151SixteenColourRle4Bmp) {
  const Bytes f = resourceFile("splash.bmp");
  ASSERT_GT(f.size(), 54u);
  EXPECT_EQ(u32(f, 18), 240u);
  EXPECT_EQ(u32(f, 22), 151u);
  EXPECT_EQ(u16(f, 28), 4);   // bits per pixel
  EXPECT_EQ(u32(f, 30), 2u);  // BI_RLE4
  EXPECT_EQ(u32(f, 46), 16u);
  expectDecodesTo(f, splashArt());
}

TEST(ShellResources, IconIs32By32SixteenColoursAndCursorKeepsItsHotSpot) {
  const Bytes ico = resourceFile("vandrel.ico");
  EXPECT_EQ(u16(ico, 2), 1);  // icon
  EXPECT_EQ(u16(ico, 4), 1);  // one image
  EXPECT_EQ(ico[6], 32);
  EXPECT_EQ(ico[7], 32);
  EXPECT_EQ(ico[8], 16);
  // 22 is the 6-byte icon header plus one 16-byte directory entry, where the image's info header
  // starts; 14 bytes into it is its bit count.
  EXPECT_EQ(u16(ico, 22 + 14), 4);  // the image's bits per pixel

  const Bytes cur = resourceFile("handcursor.cur");
  EXPECT_EQ(u16(cur, 2), 2);  // cursor
  EXPECT_EQ(cur[6], 32);
  EXPECT_EQ(cur[7], 32);
  // In a cursor directory entry the two 16-bit fields at 10 and 12 hold the hot spot x and y
  // instead of planes and bit count.
  EXPECT_EQ(u16(cur, 10), 12);  // hot spot
  EXPECT_EQ(u16(cur, 12), 1);
  EXPECT_EQ(u16(cur, 22 + 14), 1);  // monochrome
}

}  // namespace
}  // namespace vandrel::restool
