// BMP reading: header parsing with every size checked before it is used, then one typed row
// loop per pixel format that writes either colour values (a raster) or band bytes.
#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <deque>

#include "core/bmp.h"
#include "core/checked_size.h"
#include "core/errors.h"
#include "core/file_io.h"

namespace vandrel {
namespace {

constexpr std::uint32_t kBiRgb = 0, kBiRle8 = 1, kBiRle4 = 2, kBiBitfields = 3,
                        kBiAlphaBitfields = 6;
constexpr std::uint32_t kCoreHeaderSize = 12, kInfoHeaderSize = 40;
// How much of a band file is read first for its headers and colour table, and about how
// much of its rows at a time after that. (The fuzz build makes them small, so that small
// inputs take the same path as large files.)
#ifndef VANDREL_BMP_HEAD_BYTES
#define VANDREL_BMP_HEAD_BYTES (1 << 16)
#endif
#ifndef VANDREL_BMP_CHUNK_BYTES
#define VANDREL_BMP_CHUNK_BYTES (1 << 18)
#endif
constexpr std::uint64_t kHeadBytes = VANDREL_BMP_HEAD_BYTES;
constexpr std::uint64_t kChunkBytes = VANDREL_BMP_CHUNK_BYTES;
// A file that reports no size is empty, or a system file whose size is not known until it is
// read (/proc), which may never end. It is read up to this many bytes, and refused as not
// valid beyond: no bitmap lives there.
constexpr std::uint64_t kUnsizedMaxBytes = std::uint64_t{1} << 20;

// An RLE stream can leave whole rows or the rest of the image unset (end of line, delta, end
// of bitmap), so its pixel count is not bounded by its length. To keep a few bytes from
// asking for gigabytes, an RLE image may have at most this many pixels per byte of stream,
// or kRleMinPixels in all, whichever is larger. Real encoders stay far below: a row of one
// colour costs two bytes per 255 pixels, an empty row two bytes.
constexpr std::uint64_t kRlePixelsPerByte = 1024;
constexpr std::uint64_t kRleMinPixels = std::uint64_t{1} << 22;

// The file, or its first bytes and the file they came from, as a span that knows the file's
// end: every read is checked first, and a read past the end of the file is the stream's read
// error. Headers reaching past the first bytes are read from the file as they are needed (a
// few small reads), so a header never makes the whole file be read.
class ByteSpan {
 public:
  explicit ByteSpan(std::span<const std::uint8_t> data) : ByteSpan(data, data.size(), nullptr) {}
  ByteSpan(std::span<const std::uint8_t> head, std::uint64_t fileSize, const InputFile* file)
      : m_data(head), m_fileSize(fileSize), m_file(file) {}
  std::uint64_t fileSize() const { return m_fileSize; }
  bool whole() const { return m_data.size() == m_fileSize; }
  // Checks that n bytes at `at` lie inside the file, without reading them.
  void require(std::uint64_t at, std::uint64_t n) const {
    if (at > m_fileSize || n > m_fileSize - at) throw EReadError();
  }
  std::span<const std::uint8_t> bytes(std::uint64_t at, std::uint64_t n) const {
    require(at, n);
    if (at + n <= m_data.size())
      return m_data.subspan(static_cast<std::size_t>(at), static_cast<std::size_t>(n));
    // Past the first bytes, so the file is at hand. Kept until the span goes, as the caller
    // holds on to what it was given.
    if (!m_file) throw EReadError();
    std::vector<std::uint8_t>& far = m_far.emplace_back(static_cast<std::size_t>(n));
    if (m_file->readAt(at, far) < far.size()) throw EReadError();  // it shrank
    return far;
  }
  std::uint16_t u16(std::uint64_t at) const {
    const auto b = bytes(at, 2);
    return static_cast<std::uint16_t>(b[0] | b[1] << 8);
  }
  std::uint32_t u32(std::uint64_t at) const {
    const auto b = bytes(at, 4);
    return std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 |
           std::uint32_t{b[3]} << 24;
  }
  std::int32_t i32(std::uint64_t at) const { return static_cast<std::int32_t>(u32(at)); }

 private:
  std::span<const std::uint8_t> m_data;
  std::uint64_t m_fileSize;
  const InputFile* m_file;
  mutable std::deque<std::vector<std::uint8_t>> m_far;
};

// One colour channel of a bit-field pixel, scaled to 0..255 (rounded), whatever the mask's
// width; a zero mask gives 0.
struct Channel {
  std::uint32_t mask = 0;
  int shift = 0;
  std::uint32_t max = 0;

  explicit Channel(std::uint32_t m = 0) : mask(m) {
    if (m != 0) {
      shift = std::countr_zero(m);
      max = m >> shift;
    }
  }
  std::uint8_t operator()(std::uint32_t v) const {
    if (max == 0) return 0;
    const std::uint32_t c = (v & mask) >> shift;
    if (max == 255) return static_cast<std::uint8_t>(c);
    return static_cast<std::uint8_t>((std::uint64_t{c} * 255 + max / 2) / max);
  }
};

enum class Kind { Indexed, Rgb24, Rgb32, Bitfields, Rle8, Rle4 };

struct Layout {
  int width = 0;
  int height = 0;
  bool topDown = false;
  int bitCount = 0;
  Kind kind = Kind::Indexed;
  Channel red, green, blue;
  std::array<TColor, 256> palette{};     // entries past the file's table stay black
  std::uint64_t stride = 0;              // padded bytes per row (uncompressed)
  std::uint64_t pixelOffset = 0;         // where the pixels start in the file
  std::uint64_t pixelBytes = 0;          // from there to the end of the file
  std::uint64_t rowsBytes = 0;           // what the rows take of them (uncompressed)
  std::span<const std::uint8_t> pixels;  // the pixel bytes at hand (uncompressed: the rows)
};

Layout parseLayout(const ByteSpan& in) {
  if (in.fileSize() < 14) throw EReadError();
  const auto magic = in.bytes(0, 2);
  if (magic[0] != 'B' || magic[1] != 'M') throw EInvalidGraphic();
  const std::uint32_t pixelOffset = in.u32(10);
  const std::uint32_t headerSize = in.u32(14);

  Layout l;
  std::int64_t width = 0, height = 0;
  std::uint32_t planes = 0, compression = kBiRgb, colorsUsed = 0;
  std::uint64_t paletteEntrySize = 4;
  std::uint64_t tableStart = 14 + std::uint64_t{headerSize};
  if (headerSize == kCoreHeaderSize) {
    in.bytes(14, kCoreHeaderSize);
    width = in.u16(18);
    height = in.u16(20);
    planes = in.u16(22);
    l.bitCount = in.u16(24);
    paletteEntrySize = 3;
  } else if (headerSize >= kInfoHeaderSize) {
    // A header that runs past the end of the file is cut short like any other read.
    in.require(14, headerSize);
    width = in.i32(18);
    height = in.i32(22);
    planes = in.u16(26);
    l.bitCount = in.u16(28);
    compression = in.u32(30);
    colorsUsed = in.u32(46);
  } else {
    throw EInvalidGraphic();
  }
  if (planes != 1) throw EInvalidGraphic();

  switch (l.bitCount) {
    case 1:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32:
      break;
    default:
      throw EInvalidGraphic();
  }
  const bool bitfields = compression == kBiBitfields || compression == kBiAlphaBitfields;
  if (compression == kBiRgb) {
    l.kind = l.bitCount <= 8    ? Kind::Indexed
             : l.bitCount == 24 ? Kind::Rgb24
             : l.bitCount == 32 ? Kind::Rgb32
                                : Kind::Bitfields;
    if (l.bitCount == 16) {
      // 16 bits without masks are 5-5-5.
      l.red = Channel(0x7C00);
      l.green = Channel(0x03E0);
      l.blue = Channel(0x001F);
    }
  } else if (compression == kBiRle8 && l.bitCount == 8) {
    l.kind = Kind::Rle8;
  } else if (compression == kBiRle4 && l.bitCount == 4) {
    l.kind = Kind::Rle4;
  } else if (bitfields && (l.bitCount == 16 || l.bitCount == 32)) {
    l.kind = Kind::Bitfields;
    // The masks are part of headers of 52 bytes and more; a 40-byte header is followed by
    // them (three, or four with alpha).
    std::uint64_t maskAt = 14 + kInfoHeaderSize;
    if (headerSize == kInfoHeaderSize) tableStart += compression == kBiBitfields ? 12 : 16;
    l.red = Channel(in.u32(maskAt));
    l.green = Channel(in.u32(maskAt + 4));
    l.blue = Channel(in.u32(maskAt + 8));
  } else {
    throw EInvalidGraphic();
  }

  // Negative heights mean top-down rows, which compressed images cannot have.
  if (width <= 0 || height == 0 || height == INT32_MIN) throw EInvalidGraphic();
  l.topDown = height < 0;
  if (l.topDown && (l.kind == Kind::Rle8 || l.kind == Kind::Rle4)) throw EInvalidGraphic();
  l.width = static_cast<int>(width);
  l.height = static_cast<int>(height < 0 ? -height : height);
  const std::uint64_t pixelCount =
      checkedMulAdd(static_cast<std::uint64_t>(l.width), static_cast<std::uint64_t>(l.height), 0,
                    Raster::kMaxPixels);

  std::uint64_t tableEnd = tableStart;
  if (l.bitCount <= 8) {
    const std::uint64_t full = std::uint64_t{1} << l.bitCount;
    const std::uint64_t entries = colorsUsed != 0 ? colorsUsed : full;
    // Checked against the file before anything is read, so a huge count cannot wrap; only
    // the entries a pixel can name are read.
    const std::uint64_t tableBytes =
        checkedMulAdd(entries, paletteEntrySize, 0, std::uint64_t{1} << 40);
    in.require(tableStart, tableBytes);
    tableEnd = tableStart + tableBytes;
    const auto used = static_cast<int>(std::min(entries, full));
    const auto table = in.bytes(tableStart, static_cast<std::uint64_t>(used) * paletteEntrySize);
    for (int i = 0; i < used; ++i) {
      const auto* e = table.data() + static_cast<std::size_t>(i) * paletteEntrySize;
      l.palette[static_cast<std::size_t>(i)] = RGB(e[2], e[1], e[0]);
    }
  }
  // Some writers leave the offset 0 or point it into the headers; the pixels then follow
  // the colour table.
  l.pixelOffset = std::max<std::uint64_t>(pixelOffset, tableEnd);
  if (l.pixelOffset > in.fileSize()) throw EReadError();
  l.pixelBytes = in.fileSize() - l.pixelOffset;
  if (in.whole()) l.pixels = in.bytes(l.pixelOffset, l.pixelBytes);

  if (l.kind == Kind::Rle8 || l.kind == Kind::Rle4) {
    const std::uint64_t budget = std::max(
        kRleMinPixels, checkedMulAdd(l.pixelBytes, kRlePixelsPerByte, 0, std::uint64_t{1} << 62));
    if (pixelCount > budget) throw EInvalidGraphic();
  } else {
    const std::uint64_t rowBits =
        checkedMulAdd(static_cast<std::uint64_t>(l.width), static_cast<std::uint64_t>(l.bitCount),
                      0, std::uint64_t{1} << 40);
    l.stride = (rowBits + 31) / 32 * 4;
    // The last row's padding is not required: some writers leave it out.
    l.rowsBytes = checkedMulAdd(l.stride, static_cast<std::uint64_t>(l.height - 1),
                                (rowBits + 7) / 8, std::uint64_t{1} << 62);
    if (l.rowsBytes > l.pixelBytes) throw EReadError();
  }
  return l;
}

// Where decoded rows go: a raster's colour values or a band's bytes, rows from the top.
template <typename Out>
struct Target {
  Out* base;
  int width;
  int height;
  bool topDown;
  // The output row of the file's row `fileRow` (files store bottom-up unless topDown).
  Out* row(int fileRow) const {
    const int y = topDown ? fileRow : height - 1 - fileRow;
    return base + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
  }
};

// What one pixel becomes: a colour value for rasters, its red byte for bands.
template <typename Out>
Out fromRgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  if constexpr (sizeof(Out) == 1) {
    (void)g, (void)b;
    return r;
  } else {
    return static_cast<Out>(RGB(r, g, b));
  }
}

template <typename Out>
using Lut = std::array<Out, 256>;

template <typename Out>
Lut<Out> paletteLut(const Layout& l) {
  Lut<Out> lut{};
  for (int i = 0; i < 256; ++i) {
    const TColor c = l.palette[static_cast<std::size_t>(i)];
    lut[static_cast<std::size_t>(i)] =
        fromRgb<Out>(static_cast<std::uint8_t>(redOf(c)), static_cast<std::uint8_t>(greenOf(c)),
                     static_cast<std::uint8_t>(blueOf(c)));
  }
  return lut;
}

bool isIdentity(const Lut<std::uint8_t>& lut) {
  for (int i = 0; i < 256; ++i)
    if (lut[static_cast<std::size_t>(i)] != i) return false;
  return true;
}

template <typename Out, int Bits>
void indexedRow(const std::uint8_t* src, Out* dst, int width, const Lut<Out>& lut) {
  if constexpr (Bits == 8) {
    for (int x = 0; x < width; ++x) dst[x] = lut[src[x]];
  } else if constexpr (Bits == 4) {
    for (int x = 0; x < width; ++x) {
      const std::uint8_t b = src[x >> 1];
      dst[x] = lut[(x & 1) ? (b & 0x0F) : (b >> 4)];
    }
  } else {
    for (int x = 0; x < width; ++x) dst[x] = lut[(src[x >> 3] >> (7 - (x & 7))) & 1];
  }
}

template <typename Out, int Step>
void rgbRow(const std::uint8_t* src, Out* dst, int width) {
  for (int x = 0; x < width; ++x, src += Step) dst[x] = fromRgb<Out>(src[2], src[1], src[0]);
}

template <typename Out, int Step>
void bitfieldRow(const std::uint8_t* src, Out* dst, int width, const Layout& l) {
  for (int x = 0; x < width; ++x, src += Step) {
    std::uint32_t v = std::uint32_t{src[0]} | std::uint32_t{src[1]} << 8;
    if constexpr (Step == 4) v |= std::uint32_t{src[2]} << 16 | std::uint32_t{src[3]} << 24;
    dst[x] = fromRgb<Out>(l.red(v), l.green(v), l.blue(v));
  }
}

// Runs `rowFn(src, dst)` for every file row; the caller has checked that the rows fit.
template <typename Out, typename RowFn>
void forEachRow(const Layout& l, const Target<Out>& t, RowFn rowFn) {
  for (int fy = 0; fy < l.height; ++fy)
    rowFn(l.pixels.data() + static_cast<std::size_t>(fy) * l.stride, t.row(fy));
}

// An RLE stream held in memory.
class MemoryStream {
 public:
  explicit MemoryStream(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}
  bool atEnd() const { return m_at == m_bytes.size(); }
  // The next k bytes; the stream's read error when fewer are left.
  const std::uint8_t* take(std::size_t k) {
    if (k > m_bytes.size() - m_at) throw EReadError();
    const std::uint8_t* p = m_bytes.data() + m_at;
    m_at += k;
    return p;
  }

 private:
  std::span<const std::uint8_t> m_bytes;
  std::size_t m_at = 0;
};

// An RLE stream read from its file a chunk at a time, so that a stream which ends (end of
// bitmap) long before its file does costs no more than the bytes it has.
class FileStream {
 public:
  FileStream(const InputFile& file, std::uint64_t begin, std::uint64_t end)
      : m_file(file),
        m_next(begin),
        m_left(end - begin),
        m_buffer(static_cast<std::size_t>(std::max<std::uint64_t>(kChunkBytes, 512))) {}
  bool atEnd() const { return m_at == m_size && m_left == 0; }
  // The next k bytes (k <= 512); the stream's read error when fewer are left.
  const std::uint8_t* take(std::size_t k) {
    if (k > m_size - m_at) refill();
    if (k > m_size - m_at) throw EReadError();
    const std::uint8_t* p = m_buffer.data() + m_at;
    m_at += k;
    return p;
  }

 private:
  void refill() {
    std::memmove(m_buffer.data(), m_buffer.data() + m_at, m_size - m_at);
    m_size -= m_at;
    m_at = 0;
    const auto want =
        static_cast<std::size_t>(std::min<std::uint64_t>(m_buffer.size() - m_size, m_left));
    const std::size_t got = m_file.readAt(m_next, std::span(m_buffer.data() + m_size, want));
    // A file that shrank after its headers were checked ends where it ends now.
    m_left = got < want ? 0 : m_left - got;
    m_next += got;
    m_size += got;
  }

  const InputFile& m_file;
  std::uint64_t m_next;  // file offset of the byte after the buffered ones
  std::uint64_t m_left;  // bytes of the stream not yet buffered
  std::vector<std::uint8_t> m_buffer;
  std::size_t m_at = 0, m_size = 0;
};

// RLE8 and RLE4: pixels the stream never sets keep palette entry 0 (the caller fills them
// so). Runs, absolute runs and deltas that would leave the raster are refused; a stream
// that ends before its end-of-bitmap code with rows still missing is cut short.
template <typename Out, typename Stream>
void decodeRle(const Layout& l, const Target<Out>& t, const Lut<Out>& lut, Stream& s) {
  const bool rle4 = l.kind == Kind::Rle4;
  int x = 0, y = 0;
  while (true) {
    if (s.atEnd()) {
      // Without an end-of-bitmap code the stream must at least reach the end of the last row.
      if (y >= l.height || (y == l.height - 1 && x == l.width)) return;
      throw EReadError();
    }
    const std::uint8_t* code = s.take(2);
    const int count = code[0], value = code[1];
    if (count > 0) {
      if (y >= l.height || count > l.width - x) throw EInvalidGraphic();
      Out* dst = t.row(y) + x;
      if (rle4) {
        const Out hi = lut[static_cast<std::size_t>(value >> 4)];
        const Out lo = lut[static_cast<std::size_t>(value & 0x0F)];
        for (int k = 0; k < count; ++k) dst[k] = (k & 1) ? lo : hi;
      } else {
        std::fill(dst, dst + count, lut[static_cast<std::size_t>(value)]);
      }
      x += count;
      continue;
    }
    switch (value) {
      case 0:  // end of line
        x = 0;
        if (++y > l.height) throw EInvalidGraphic();
        break;
      case 1:  // end of bitmap
        return;
      case 2: {  // delta: move right and up (the file's rows go up)
        const std::uint8_t* delta = s.take(2);
        const int dx = delta[0], dy = delta[1];
        if (dx > l.width - x || dy > l.height - y) throw EInvalidGraphic();
        x += dx;
        y += dy;
        break;
      }
      default: {  // absolute run of `value` pixels, padded to a 16-bit boundary
        const std::size_t bytes = rle4 ? (static_cast<std::size_t>(value) + 1) / 2 : value;
        const std::uint8_t* src = s.take(bytes);
        if (y >= l.height || value > l.width - x) throw EInvalidGraphic();
        Out* dst = t.row(y) + x;
        if (rle4) {
          for (int k = 0; k < value; ++k) {
            const std::uint8_t b = src[k >> 1];
            dst[k] = lut[(k & 1) ? (b & 0x0F) : (b >> 4)];
          }
        } else {
          for (int k = 0; k < value; ++k) dst[k] = lut[src[k]];
        }
        x += value;
        if (bytes & 1) s.take(1);
        break;
      }
    }
  }
}

// Fills `t` from the file's pixels, choosing the row loop once for the format.
template <typename Out>
void decodePixels(const Layout& l, const Target<Out>& t) {
  const int w = l.width;
  switch (l.kind) {
    case Kind::Indexed: {
      const Lut<Out> lut = paletteLut<Out>(l);
      if (l.bitCount == 8) {
        bool identity = false;
        if constexpr (sizeof(Out) == 1) identity = isIdentity(lut);
        if (identity) {
          forEachRow(l, t, [w](const std::uint8_t* src, Out* dst) {
            std::memcpy(dst, src, static_cast<std::size_t>(w));
          });
        } else {
          forEachRow(l, t, [w, &lut](const std::uint8_t* src, Out* dst) {
            indexedRow<Out, 8>(src, dst, w, lut);
          });
        }
      } else if (l.bitCount == 4) {
        forEachRow(l, t, [w, &lut](const std::uint8_t* src, Out* dst) {
          indexedRow<Out, 4>(src, dst, w, lut);
        });
      } else {
        forEachRow(l, t, [w, &lut](const std::uint8_t* src, Out* dst) {
          indexedRow<Out, 1>(src, dst, w, lut);
        });
      }
      break;
    }
    case Kind::Rgb24:
      forEachRow(l, t, [w](const std::uint8_t* src, Out* dst) { rgbRow<Out, 3>(src, dst, w); });
      break;
    case Kind::Rgb32:
      forEachRow(l, t, [w](const std::uint8_t* src, Out* dst) { rgbRow<Out, 4>(src, dst, w); });
      break;
    case Kind::Bitfields:
      if (l.bitCount == 16) {
        forEachRow(l, t, [w, &l](const std::uint8_t* src, Out* dst) {
          bitfieldRow<Out, 2>(src, dst, w, l);
        });
      } else {
        forEachRow(l, t, [w, &l](const std::uint8_t* src, Out* dst) {
          bitfieldRow<Out, 4>(src, dst, w, l);
        });
      }
      break;
    case Kind::Rle8:
    case Kind::Rle4: {
      MemoryStream stream(l.pixels);
      decodeRle(l, t, paletteLut<Out>(l), stream);
      break;
    }
  }
}

// The colour every pixel starts with: RLE leaves skipped pixels at palette entry 0.
TColor initialColor(const Layout& l) {
  return l.kind == Kind::Rle8 || l.kind == Kind::Rle4 ? l.palette[0] : clBlack;
}

// Appends the rows of an 8-bit uncompressed file to `out` from the top down, reading a few
// hundred kilobytes of file rows at a time into a reused buffer, so that the band's memory
// is written once. A file that ends early (it shrank after its headers were checked) is cut
// short.
void appendBandRows(const InputFile& file, const Layout& l, const Lut<std::uint8_t>& lut,
                    std::vector<std::uint8_t>& out) {
  const auto w = static_cast<std::size_t>(l.width);
  const std::uint64_t stride = l.stride;
  const int rowsPerChunk = static_cast<int>(
      std::clamp<std::uint64_t>(kChunkBytes / stride, 1, static_cast<std::uint64_t>(l.height)));
  std::vector<std::uint8_t> chunk(static_cast<std::size_t>(stride) *
                                  static_cast<std::size_t>(rowsPerChunk));
  const bool identity = isIdentity(lut);
  for (int y0 = 0; y0 < l.height; y0 += rowsPerChunk) {
    const int count = std::min(rowsPerChunk, l.height - y0);
    // The file rows of output rows y0 .. y0 + count - 1 lie together, lowest first; the
    // last one's padding is not read.
    const int firstFileRow = l.topDown ? y0 : l.height - y0 - count;
    const std::size_t bytes = static_cast<std::size_t>(stride) * (count - 1) + w;
    const std::uint64_t at = l.pixelOffset + static_cast<std::uint64_t>(firstFileRow) * stride;
    if (file.readAt(at, std::span(chunk.data(), bytes)) < bytes) throw EReadError();
    for (int k = 0; k < count; ++k) {
      const int fileRow = l.topDown ? y0 + k : l.height - 1 - (y0 + k);
      const std::uint8_t* src =
          chunk.data() + static_cast<std::size_t>(fileRow - firstFileRow) * stride;
      out.insert(out.end(), src, src + w);
      if (!identity)
        for (auto it = out.end() - static_cast<std::ptrdiff_t>(w); it != out.end(); ++it)
          *it = lut[*it];
    }
  }
}

// The first bytes of a file, and the size the file is taken to have.
struct Head {
  std::vector<std::uint8_t> bytes;
  std::uint64_t fileSize = 0;
  bool whole() const { return bytes.size() == fileSize; }
};

Head readHead(const InputFile& file) {
  Head head;
  if (file.size() == 0) {
    // Reported empty: empty indeed, or a system file that tells its size only by being read
    // (in pieces of a round size, as some of them ask).
    constexpr std::size_t kPiece = std::size_t{1} << 16;
    std::size_t got = 0;
    do {
      if (got > kUnsizedMaxBytes) throw EInvalidGraphic();
      head.bytes.resize(got + kPiece);
      got += file.readAt(got, std::span(head.bytes).subspan(got));
    } while (got == head.bytes.size());
    head.bytes.resize(got);
  } else {
    head.bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(file.size(), kHeadBytes)));
    const std::size_t got = file.readAt(0, head.bytes);
    if (got == head.bytes.size()) {
      head.fileSize = file.size();
      return head;
    }
    head.bytes.resize(got);  // it shrank since it was opened: this is all of it
  }
  head.fileSize = head.bytes.size();
  return head;
}

// A raster of the layout's size and first colour, its pixels written by `fill`.
template <typename Fill>
Raster rasterOf(const Layout& l, Fill fill) {
  Raster raster(l.width, l.height, initialColor(l));
  fill(Target<std::uint32_t>{raster.data(), l.width, l.height, l.topDown});
  if (l.bitCount == 1) raster.setFormat(PixelFormat::Mono, {l.palette[0], l.palette[1]});
  return raster;
}

// A band of the layout's size and first colour, its bytes written by `fill`.
template <typename Fill>
BandBytes bandOf(const Layout& l, Fill fill) {
  BandBytes band;
  band.width = l.width;
  band.height = l.height;
  band.pixels =
      largeByteBuffer(static_cast<std::size_t>(l.width) * static_cast<std::size_t>(l.height));
  if (const std::uint8_t initial = bandByte(initialColor(l)); initial != 0)
    std::fill(band.pixels.begin(), band.pixels.end(), initial);
  fill(Target<std::uint8_t>{band.pixels.data(), l.width, l.height, l.topDown});
  return band;
}

// Decodes the pixels of `file` into `t`, reading no more than they take: the rows of an
// uncompressed image, an RLE stream up to its end-of-bitmap code. Whatever follows in the
// file (however large) is never read.
template <typename Out>
void readPixels(const InputFile& file, Layout l, const Target<Out>& t) {
  if (l.kind == Kind::Rle8 || l.kind == Kind::Rle4) {
    FileStream stream(file, l.pixelOffset, l.pixelOffset + l.pixelBytes);
    decodeRle(l, t, paletteLut<Out>(l), stream);
    return;
  }
  std::vector<std::uint8_t> rows = largeByteBuffer(static_cast<std::size_t>(l.rowsBytes));
  if (file.readAt(l.pixelOffset, rows) < rows.size()) throw EReadError();  // it shrank
  l.pixels = rows;
  decodePixels(l, t);
}

}  // namespace

Raster decodeBmp(std::span<const std::uint8_t> file) {
  if (file.empty()) return Raster();
  const Layout l = parseLayout(ByteSpan(file));
  return rasterOf(l, [&l](const auto& t) { decodePixels(l, t); });
}

BandBytes decodeBmpBand(std::span<const std::uint8_t> file) {
  if (file.empty()) return BandBytes();
  const Layout l = parseLayout(ByteSpan(file));
  return bandOf(l, [&l](const auto& t) { decodePixels(l, t); });
}

// Files are read as far as their headers say: a small file at once, a large one by its
// headers first and then only the pixel data they describe.
Raster readBmp(const std::string& path) {
  const InputFile file(path);
  const Head head = readHead(file);
  if (head.whole()) return decodeBmp(head.bytes);
  const Layout l = parseLayout(ByteSpan(head.bytes, head.fileSize, &file));
  return rasterOf(l, [&](const auto& t) { readPixels(file, l, t); });
}

std::pair<int, int> bmpDimensions(const std::string& path) {
  const InputFile file(path);
  const Head head = readHead(file);
  const Layout l = head.whole() ? parseLayout(ByteSpan(head.bytes))
                                : parseLayout(ByteSpan(head.bytes, head.fileSize, &file));
  return {l.width, l.height};
}

// Band files are nearly always 8-bit uncompressed: their rows go from the file into the
// band's rows (flipped in the same pass) and through the table unless it is the identity
// grey.
BandBytes readBmpBand(const std::string& path) {
  const InputFile file(path);
  const Head head = readHead(file);
  if (head.whole()) return decodeBmpBand(head.bytes);
  const Layout l = parseLayout(ByteSpan(head.bytes, head.fileSize, &file));
  if (l.kind != Kind::Indexed || l.bitCount != 8)
    return bandOf(l, [&](const auto& t) { readPixels(file, l, t); });

  BandBytes band{l.width, l.height, {}};
  reserveLarge(band.pixels, static_cast<std::size_t>(l.width) * static_cast<std::size_t>(l.height));
  appendBandRows(file, l, paletteLut<std::uint8_t>(l), band.pixels);
  return band;
}

}  // namespace vandrel
