// BMP writing: a 14-byte file header, a 40-byte info header, the colour table of a one-bit
// raster, and the rows bottom-up, each padded to four bytes.
#include <cstring>
#include <limits>

#include "core/bmp.h"
#include "core/checked_size.h"
#include "core/errors.h"

namespace vandrel {
namespace {

constexpr std::size_t kFileHeaderSize = 14, kInfoHeaderSize = 40;

void putU16(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void putU32(std::uint8_t* p, std::uint32_t v) {
  putU16(p, v);
  putU16(p + 2, v >> 16);
}

}  // namespace

namespace {

struct FileLayout {
  std::uint64_t stride, offset, fileSize;
};

// Row length, pixel data offset and file length; throws EInvalidGraphic past 32-bit sizes.
FileLayout fileLayout(int width, int height, bool mono) {
  const int bitCount = mono ? 1 : 24;
  constexpr std::uint64_t kMaxFileSize = std::numeric_limits<std::uint32_t>::max();
  const std::uint64_t stride =
      checkedMulAdd(static_cast<std::uint64_t>(width), bitCount, 31, kMaxFileSize) / 32 * 4;
  const std::uint64_t offset = kFileHeaderSize + kInfoHeaderSize + (mono ? 4 * 2 : 0);
  // The headers hold 32-bit sizes: a true-colour raster near the pixel limit does not fit.
  const std::uint64_t fileSize =
      checkedMulAdd(stride, static_cast<std::uint64_t>(height), offset, kMaxFileSize);
  return {stride, offset, fileSize};
}

}  // namespace

std::optional<std::uint64_t> bmpFileSize(int width, int height, bool mono) {
  if (width <= 0 || height <= 0) return 0;
  try {
    return fileLayout(width, height, mono).fileSize;
  } catch (const EInvalidGraphic&) {
    return std::nullopt;
  }
}

std::vector<std::uint8_t> encodeBmp(const Raster& raster) {
  if (raster.empty()) return {};
  const bool mono = raster.format() == PixelFormat::Mono;
  const int width = raster.width(), height = raster.height();
  const int bitCount = mono ? 1 : 24;
  const std::size_t paletteEntries = mono ? 2 : 0;
  const auto [stride, offset, fileSize] = fileLayout(width, height, mono);
  const std::uint64_t imageSize = fileSize - offset;

  std::vector<std::uint8_t> out(static_cast<std::size_t>(fileSize));
  std::uint8_t* p = out.data();
  p[0] = 'B';
  p[1] = 'M';
  putU32(p + 2, static_cast<std::uint32_t>(fileSize));
  putU32(p + 10, static_cast<std::uint32_t>(offset));
  std::uint8_t* info = p + kFileHeaderSize;
  putU32(info, kInfoHeaderSize);
  putU32(info + 4, static_cast<std::uint32_t>(width));
  putU32(info + 8, static_cast<std::uint32_t>(height));  // positive: rows bottom-up
  putU16(info + 12, 1);                                  // planes
  putU16(info + 14, static_cast<std::uint32_t>(bitCount));
  putU32(info + 16, 0);  // no compression
  putU32(info + 20, static_cast<std::uint32_t>(imageSize));
  putU32(info + 32, static_cast<std::uint32_t>(paletteEntries));
  std::uint8_t* table = info + kInfoHeaderSize;
  for (std::size_t i = 0; i < paletteEntries; ++i) {
    const TColor c = raster.palette()[i];
    table[4 * i] = static_cast<std::uint8_t>(blueOf(c));
    table[4 * i + 1] = static_cast<std::uint8_t>(greenOf(c));
    table[4 * i + 2] = static_cast<std::uint8_t>(redOf(c));
  }

  std::uint8_t* rows = p + offset;
  for (int y = 0; y < height; ++y) {
    const std::uint32_t* src = raster.row(y);
    std::uint8_t* dst = rows + static_cast<std::size_t>(height - 1 - y) * stride;
    if (mono) {
      // Entry 0 is bit 0; any other value is entry 1.
      const auto zero = static_cast<std::uint32_t>(raster.palette()[0]);
      for (int x = 0; x < width; ++x)
        if (src[x] != zero) dst[x >> 3] |= static_cast<std::uint8_t>(0x80 >> (x & 7));
    } else {
      for (int x = 0; x < width; ++x, dst += 3) {
        const std::uint32_t c = src[x];
        dst[0] = static_cast<std::uint8_t>(c >> 16);
        dst[1] = static_cast<std::uint8_t>(c >> 8);
        dst[2] = static_cast<std::uint8_t>(c);
      }
    }
  }
  return out;
}

void writeBmp(const Raster& raster, const std::string& path) {
  writeFileAtomically(path, encodeBmp(raster));
}

}  // namespace vandrel
