// Fuzzes the BMP reader: the four readers must agree (same failure message, or the band
// being the red byte of every pixel, whether decoded in memory or read from a file in
// pieces), and a decoded raster must survive a write and re-read.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>

#include "core/bmp.h"
#include "core/errors.h"

namespace {

// Aborts, so the fuzzer records the input as a crash, with the reason on stderr.
[[noreturn]] void finding(const char* what) {
  std::fprintf(stderr, "bmp_fuzz: %s\n", what);
  std::abort();
}

// The input as a file: readBmpBand reads files in pieces, unlike decodeBmpBand.
class MemoryFile {
 public:
  // The write loop allows for partial writes. A zero or negative count aborts instead of looping
  // forever, and empty input leaves an empty file.
  explicit MemoryFile(std::span<const std::uint8_t> bytes) : m_fd(::memfd_create("bmp_fuzz", 0)) {
    if (m_fd < 0) finding("memfd_create failed");
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t put = ::write(m_fd, bytes.data() + done, bytes.size() - done);
      if (put <= 0) finding("writing the memory file failed");
      done += static_cast<std::size_t>(put);
    }
  }
  ~MemoryFile() { ::close(m_fd); }
  // Path-taking readers open the memory file through this /proc link, which works only while the
  // object holds the descriptor.
  std::string path() const { return "/proc/self/fd/" + std::to_string(m_fd); }

 private:
  int m_fd;
};

// Runs `read`, its result into `out`; the failure's message, or empty.
template <typename T, typename Read>
std::string failureOf(std::optional<T>& out, Read read) {
  try {
    out = read();
  } catch (const vandrel::EBitmapError& e) {
    return e.what();
  }
  return {};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vandrel;
  const std::span<const std::uint8_t> file(data, size);
  std::optional<Raster> raster;
  const std::string rasterError = failureOf(raster, [&] { return decodeBmp(file); });
  std::optional<BandBytes> band;
  const std::string bandError = failureOf(band, [&] { return decodeBmpBand(file); });
  // Equal strings mean both failed with the same message or both succeeded (both empty).
  if (rasterError != bandError) finding("the decoders disagree on the failure");
  const MemoryFile memoryFile(file);
  std::optional<BandBytes> fromFile;
  if (failureOf(fromFile, [&] { return readBmpBand(memoryFile.path()); }) != bandError)
    finding("reading from the file disagrees on the failure");
  std::optional<Raster> rasterFromFile;
  if (failureOf(rasterFromFile, [&] { return readBmp(memoryFile.path()); }) != rasterError)
    finding("a raster from the file disagrees on the failure");
  // A decoded raster means rasterError is empty, and the checks above then make all four messages
  // empty, so every optional dereferenced below holds a value.
  if (!raster) return 0;
  if (fromFile->width != band->width || fromFile->height != band->height ||
      fromFile->pixels != band->pixels)
    finding("reading from the file gives another band");
  // Compares width x height elements of the raster data, one per pixel.
  if (rasterFromFile->width() != raster->width() || rasterFromFile->height() != raster->height() ||
      rasterFromFile->format() != raster->format() ||
      !std::equal(raster->data(),
                  raster->data() + static_cast<std::size_t>(raster->width()) * raster->height(),
                  rasterFromFile->data()))
    finding("reading from the file gives another raster");

  const int w = raster->width(), h = raster->height();
  if (band->width != w || band->height != h) finding("the decoders disagree on the size");
  if (band->pixels.size() != static_cast<std::size_t>(w) * static_cast<std::size_t>(h))
    finding("band size");
  // Each band byte must be bandByte of the decoded pixel at the same index.
  for (std::size_t i = 0; i < band->pixels.size(); ++i)
    if (band->pixels[i] != bandByte(static_cast<TColor>(raster->data()[i])))
      finding("band byte is not the red of the pixel");

  // The round trip runs only up to 2^20 pixels (1024 x 1024 passes, 1025 x 1024 is skipped), which
  // bounds the work per input. Its decodeBmp is not caught, so a refusal of an encoded raster ends
  // the run as a finding.
  if (static_cast<std::size_t>(w) * static_cast<std::size_t>(h) <= (1u << 20)) {
    const Raster back = decodeBmp(encodeBmp(*raster));
    if (back.width() != w || back.height() != h || back.format() != raster->format())
      finding("round trip changed the size or format");
    // band->pixels.size() equals w x h, as checked above.
    for (std::size_t i = 0; i < band->pixels.size(); ++i)
      if (back.data()[i] != raster->data()[i]) finding("round trip changed a pixel");
  }
  return 0;
}
