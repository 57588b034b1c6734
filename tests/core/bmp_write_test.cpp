/*
 * Checks the BMP writer: encodeBmp output is checked field by field at fixed byte offsets, then
 * decoded back and compared with the source raster. bmpFileSize is checked at the 32-bit size
 * limit and against encodeBmp. BmpFileTest gives each test its own temporary folder, to check that
 * writeBmp replaces a file whole, leaves no other entries, and keeps the previous file when a
 * write fails.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/bmp.h"
#include "core/errors.h"

namespace vandrel {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

std::uint32_t u32At(const Bytes& b, std::size_t at) {
  // The top byte is widened to 32 bits before the shift, so a byte of 128 or more does not
  // overflow int.
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

Raster colourful(int w, int h) {
  Raster r(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      r.row(y)[x] = static_cast<std::uint32_t>(RGB(x * 50, y * 90, x + y * 7 + 1));
  return r;
}

class TrueColourRoundTrip : public ::testing::TestWithParam<int> {};

TEST_P(TrueColourRoundTrip, Writes24BitRowsBottomUpPaddedAndReadsBack) {
  // Widths 1 to 5 give every padding of 3-byte pixels; for example, width 5 gives 15 bytes, stored
  // as 16.
  const int w = GetParam(), h = 3;
  const Raster r = colourful(w, h);
  const Bytes file = encodeBmp(r);
  const std::size_t stride = (static_cast<std::size_t>(w) * 3 + 3) / 4 * 4;
  // 14-byte file header plus 40-byte info header, with no table at 24 bits.
  ASSERT_EQ(file.size(), 54 + stride * h);
  EXPECT_EQ(file[0], 'B');
  EXPECT_EQ(file[1], 'M');
  EXPECT_EQ(u32At(file, 2), file.size());
  EXPECT_EQ(u32At(file, 6), 0u);  // reserved words
  EXPECT_EQ(u32At(file, 10), 54u);
  EXPECT_EQ(u32At(file, 14), 40u);
  EXPECT_EQ(u32At(file, 18), static_cast<std::uint32_t>(w));
  EXPECT_EQ(u32At(file, 22), static_cast<std::uint32_t>(h));
  EXPECT_EQ(file[26] | file[27] << 8, 1);   // planes
  EXPECT_EQ(file[28] | file[29] << 8, 24);  // bits per pixel
  EXPECT_EQ(u32At(file, 30), 0u);
  // The first stored row is the bottom one, blue first.
  const TColor bottomLeft = r.pixel(0, h - 1);
  EXPECT_EQ(file[54], blueOf(bottomLeft));
  EXPECT_EQ(file[56], redOf(bottomLeft));

  const Raster back = decodeBmp(file);
  ASSERT_EQ(back.width(), w);
  ASSERT_EQ(back.height(), h);
  EXPECT_EQ(back.format(), PixelFormat::TrueColor);
  EXPECT_TRUE(std::equal(r.data(), r.data() + w * h, back.data()));
}

INSTANTIATE_TEST_SUITE_P(Widths, TrueColourRoundTrip, ::testing::Range(1, 6));

class MonoRoundTrip : public ::testing::TestWithParam<int> {};

TEST_P(MonoRoundTrip, WritesOneBitWithTwoEntryTableAndReadsBack) {
  const int w = GetParam() * 4 + 1, h = 2;  // 5, 9, ... 33: whole and partial bytes
  const TColor ink = RGB(10, 20, 30), paper = RGB(200, 210, 220);
  Raster r(w, h, paper);
  for (int x = 0; x < w; x += 3) r.row(0)[x] = static_cast<std::uint32_t>(ink);
  r.row(1)[w - 1] = static_cast<std::uint32_t>(ink);
  // ink is table entry 0 and paper entry 1.
  r.setFormat(PixelFormat::Mono, {ink, paper});
  const Bytes file = encodeBmp(r);
  // Width 33 needs 33 bits, stored as 8 bytes.
  const std::size_t stride = (static_cast<std::size_t>(w) + 31) / 32 * 4;
  // 54 header bytes plus two 4-byte table entries.
  ASSERT_EQ(file.size(), 62 + stride * h);
  EXPECT_EQ(u32At(file, 10), 62u);
  EXPECT_EQ(file[28], 1);
  EXPECT_EQ(u32At(file, 46), 2u);  // colours used
  // Each entry is blue, green, red, then a zero byte.
  EXPECT_EQ(Bytes(file.begin() + 54, file.begin() + 62), (Bytes{30, 20, 10, 0, 220, 210, 200, 0}));
  // Bottom row: only its last pixel is ink (bit 0), the rest paper (bit 1).
  EXPECT_EQ(file[62] & 0x80, 0x80);
  EXPECT_EQ(file[62 + (w - 1) / 8] & (0x80 >> ((w - 1) % 8)), 0);

  const Raster back = decodeBmp(file);
  EXPECT_EQ(back.format(), PixelFormat::Mono);
  EXPECT_EQ(back.palette(), r.palette());
  ASSERT_EQ(back.width(), w);
  EXPECT_TRUE(std::equal(r.data(), r.data() + w * h, back.data()));
}

INSTANTIATE_TEST_SUITE_P(Widths, MonoRoundTrip, ::testing::Range(1, 9));

// The file sizes the writer can make, at the edge of the format's 32-bit sizes: one byte
// past 4 GiB - 1 does not fit.
struct SizeCase {
  const char* name;
  int width, height;
  bool mono;
  std::optional<std::uint64_t> fileSize;
};
// 65536 x 3 = 196608 bytes per row. 54 + 196608 x 21845 = 4,294,901,814 fits under 2^32 - 1, and
// one more row does not. A 46340-pixel square needs 139020 x 46340 bytes, over 6 GB; at one bit
// per pixel its rows take 5796 bytes. Width 0 gives 0, like the empty file written for an empty
// raster.
const SizeCase kSizes[] = {
    {"Small", 5, 3, false, 54 + 16 * 3},
    {"LastFittingRow", 65536, 21845, false, 54 + 196608ull * 21845},
    {"OneRowTooMany", 65536, 21846, false, std::nullopt},
    {"SquareTooLarge", 46340, 46340, false, std::nullopt},
    {"SquareMonoFits", 46340, 46340, true, 62 + 5796ull * 46340},
    {"NoPixels", 0, 7, false, 0},
};
class BmpFileSize : public ::testing::TestWithParam<SizeCase> {};
TEST_P(BmpFileSize, IsWhatTheWriterMakesOrNothingPastTheFormatsLimit) {
  const SizeCase& c = GetParam();
  EXPECT_EQ(bmpFileSize(c.width, c.height, c.mono), c.fileSize);
}
INSTANTIATE_TEST_SUITE_P(Edges, BmpFileSize, ::testing::ValuesIn(kSizes),
                         [](const auto& info) { return std::string(info.param.name); });

// The formula must give exactly the encoder's byte count for widths with different paddings.
TEST(BmpFileSize, AgreesWithTheEncoder) {
  for (const int w : {1, 2, 3, 4, 5, 33}) {
    Raster mono(w, 2, clWhite);
    mono.setMonochrome();
    EXPECT_EQ(bmpFileSize(w, 2, true), encodeBmp(mono).size()) << w;
    EXPECT_EQ(bmpFileSize(w, 2, false), encodeBmp(colourful(w, 2)).size()) << w;
  }
}

class BmpFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder name includes the process id and test name, and any leftover from an earlier run
    // is removed before the folder is created.
    m_dir = fs::temp_directory_path() /
            ("vandrel_bmp_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
  }
  void TearDown() override { fs::remove_all(m_dir); }
  std::string path(const std::string& name) const { return (m_dir / name).string(); }
  std::vector<std::string> folderEntries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(m_dir)) names.push_back(e.path().filename());
    return names;
  }
  fs::path m_dir;
};

TEST_F(BmpFileTest, EmptyRasterIsZeroLengthFileThatReadsBackEmpty) {
  const std::string p = path("empty.bmp");
  writeBmp(Raster(), p);
  EXPECT_EQ(fs::file_size(p), 0u);
  EXPECT_TRUE(readBmp(p).empty());
}

TEST_F(BmpFileTest, WriteReplacesTheFileAndLeavesNothingElse) {
  const std::string p = path("out.bmp");
  writeBmp(colourful(7, 5), p);
  writeBmp(colourful(2, 2), p);
  EXPECT_EQ(readBmp(p).width(), 2);
  // Only the target is present, so nothing else stays in the folder after the write.
  EXPECT_EQ(folderEntries(), std::vector<std::string>{"out.bmp"});
}

TEST_F(BmpFileTest, NameAtTheFileSystemsLengthLimitIsWritten) {
  // 255 bytes, the longest name a Linux file system takes; multi-byte characters at the end.
  std::string name(240, 'n');
  name += "\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4.bmp";
  ASSERT_EQ(name.size(), 254u);
  name.insert(0, "a");
  writeBmp(colourful(2, 2), path(name));
  EXPECT_EQ(readBmp(path(name)).width(), 2);
  EXPECT_EQ(folderEntries(), std::vector<std::string>{name});
}

TEST_F(BmpFileTest, UncreatableFileNamesThePathPassed) {
  const std::string p = path("no folder") + "/out.bmp";
  try {
    writeBmp(colourful(2, 2), p);
    FAIL() << "no error";
  } catch (const EFCreateError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot create file " + p);
  }
}

TEST_F(BmpFileTest, FailedWriteKeepsThePreviousFile) {
  const std::string p = path("keep.bmp");
  writeBmp(colourful(3, 3), p);
  const Bytes before = readWholeFile(p);
  // Let the disk "fill up" after 200 bytes: the 100 x 100 image cannot be written.
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending the
  // process.
  const auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  rlimit tight = old;
  tight.rlim_cur = 200;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
  std::string message, detailed;
  try {
    writeBmp(colourful(100, 100), p);
  } catch (const EFCreateError& e) {
    message = e.what();
    detailed = e.detailed();
  }
  // The old limit and handler are restored before any check, so they are in place for what runs
  // next.
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(message, "Cannot create file " + p);
  // "File too large" is the system's text for EFBIG.
  EXPECT_EQ(detailed, "Cannot create file " + p + " (File too large)");
  EXPECT_EQ(readWholeFile(p), before);
  EXPECT_EQ(folderEntries(), std::vector<std::string>{"keep.bmp"});
}

TEST_F(BmpFileTest, TargetThatIsAFolderIsNotReplaced) {
  const std::string p = path("folder.bmp");
  // The folder holds an entry, so it cannot be replaced as if it were empty.
  fs::create_directories(fs::path(p) / "inside");
  try {
    writeBmp(colourful(2, 2), p);
    ADD_FAILURE() << "written over a folder";
  } catch (const EFCreateError& e) {
    // Told apart from a full disk by the system's reason.
    EXPECT_EQ(e.detailed(), "Cannot create file " + p + " (Is a directory)");
  }
  EXPECT_TRUE(fs::is_directory(fs::path(p) / "inside"));
  EXPECT_EQ(folderEntries(), std::vector<std::string>{"folder.bmp"});
}

}  // namespace
}  // namespace vandrel
