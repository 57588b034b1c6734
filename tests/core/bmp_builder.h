#pragma once
// Builds small BMP files byte by byte for the codec tests, independently of the codec.
#include <cstdint>
#include <optional>
#include <vector>

#include "core/color.h"

namespace vandrel::testing {

inline void putLe(std::vector<std::uint8_t>& out, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

struct BmpFile {
  int headerSize = 40;  // 12: core header (16-bit sizes, 3-byte table entries)
  std::int32_t width = 1;
  std::int32_t height = 1;  // negative: rows top-down
  int planes = 1;
  int bitCount = 8;
  std::uint32_t compression = 0;
  std::uint32_t colorsUsed = 0;
  std::vector<TColor> palette;               // written as given
  std::vector<std::uint32_t> masks;          // inside a header of 52+ bytes, else after it
  std::vector<std::uint8_t> pixels;          // as stored in the file
  std::optional<std::uint32_t> pixelOffset;  // default: right after the table

  std::vector<std::uint8_t> bytes() const {
    std::vector<std::uint8_t> h;
    if (headerSize == 12) {
      putLe(h, 12, 4);
      putLe(h, static_cast<std::uint32_t>(width), 2);
      putLe(h, static_cast<std::uint32_t>(height), 2);
      putLe(h, static_cast<std::uint32_t>(planes), 2);
      putLe(h, static_cast<std::uint32_t>(bitCount), 2);
    } else {
      putLe(h, static_cast<std::uint32_t>(headerSize), 4);
      putLe(h, static_cast<std::uint32_t>(width), 4);
      putLe(h, static_cast<std::uint32_t>(height), 4);
      putLe(h, static_cast<std::uint32_t>(planes), 2);
      putLe(h, static_cast<std::uint32_t>(bitCount), 2);
      putLe(h, compression, 4);
      putLe(h, static_cast<std::uint32_t>(pixels.size()), 4);
      putLe(h, 2835, 4);
      putLe(h, 2835, 4);
      putLe(h, colorsUsed, 4);
      putLe(h, 0, 4);
      const bool inside = headerSize >= 52;
      if (inside)
        for (std::uint32_t m : masks) putLe(h, m, 4);
      h.resize(static_cast<std::size_t>(headerSize), 0);
      if (!inside)
        for (std::uint32_t m : masks) putLe(h, m, 4);
    }
    for (TColor c : palette) {
      h.push_back(static_cast<std::uint8_t>(blueOf(c)));
      h.push_back(static_cast<std::uint8_t>(greenOf(c)));
      h.push_back(static_cast<std::uint8_t>(redOf(c)));
      if (headerSize != 12) h.push_back(0);
    }
    const std::uint32_t offset = pixelOffset.value_or(static_cast<std::uint32_t>(14 + h.size()));
    std::vector<std::uint8_t> out{'B', 'M'};
    putLe(out, static_cast<std::uint32_t>(14 + h.size() + pixels.size()), 4);
    putLe(out, 0, 4);
    putLe(out, offset, 4);
    out.insert(out.end(), h.begin(), h.end());
    out.insert(out.end(), pixels.begin(), pixels.end());
    return out;
  }
};

// Stores `values` (rows from the top, row-major) as uncompressed rows of `bitCount` bits,
// bottom-up unless `topDown`, each padded to four bytes. Values are palette indices up to 8
// bits, raw 16-bit words, and 0x00BBGGRR colours for 24 and 32 bits.
inline std::vector<std::uint8_t> packRows(int width, int height, int bitCount,
                                          const std::vector<std::uint32_t>& values, bool topDown) {
  const std::size_t stride = (static_cast<std::size_t>(width) * bitCount + 31) / 32 * 4;
  std::vector<std::uint8_t> out(stride * static_cast<std::size_t>(height), 0);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row =
        out.data() + stride * static_cast<std::size_t>(topDown ? y : height - 1 - y);
    for (int x = 0; x < width; ++x) {
      const std::uint32_t v = values[static_cast<std::size_t>(y * width + x)];
      switch (bitCount) {
        case 1:
          row[x / 8] |= static_cast<std::uint8_t>((v & 1) << (7 - x % 8));
          break;
        case 4:
          row[x / 2] |= static_cast<std::uint8_t>((v & 15) << (x % 2 ? 0 : 4));
          break;
        case 8:
          row[x] = static_cast<std::uint8_t>(v);
          break;
        case 16:
          row[2 * x] = static_cast<std::uint8_t>(v);
          row[2 * x + 1] = static_cast<std::uint8_t>(v >> 8);
          break;
        default: {
          const int step = bitCount / 8;
          row[step * x] = static_cast<std::uint8_t>(v >> 16);
          row[step * x + 1] = static_cast<std::uint8_t>(v >> 8);
          row[step * x + 2] = static_cast<std::uint8_t>(v);
          break;
        }
      }
    }
  }
  return out;
}

}  // namespace vandrel::testing
