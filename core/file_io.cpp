// Whole-file reading, positioned reading and atomic replacement for the BMP codec.
#include "core/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <string>

#include "core/bmp.h"
#include "core/errors.h"

namespace vandrel {
namespace {

// Closes a descriptor on every path.
class Fd {
 public:
  explicit Fd(int fd) : m_fd(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return m_fd; }
  bool ok() const { return m_fd >= 0; }
  // Closes now and reports whether the close succeeded (a failed close can lose data).
  bool reset() {
    const bool closed = m_fd < 0 || ::close(m_fd) == 0;
    m_fd = -1;
    return closed;
  }

 private:
  int m_fd;
};

bool writeFully(int fd, const std::uint8_t* src, std::size_t n) {
  while (n > 0) {
    const ssize_t put = ::write(fd, src, n);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    src += put;
    n -= static_cast<std::size_t>(put);
  }
  return true;
}

// The temporary file lives in the target's folder so that the rename stays on one file
// system and is atomic. Its name starts with a dot and carries the process id and a counter.
// Only the start of a long target name goes into it: a target name near the file system's
// 255-byte limit would otherwise make the temporary name too long to create.
std::string temporaryNameFor(const std::string& path, unsigned attempt) {
  static std::atomic<unsigned> counter{0};
  constexpr std::size_t kNameBytes = 64;
  const auto cut = path.find_last_of('/');
  const std::string folder = cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
  std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
  if (name.size() > kNameBytes) {
    std::size_t keep = kNameBytes;
    // Not inside a UTF-8 sequence: back up over continuation bytes.
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
    name.resize(keep);
  }
  return folder + "." + name + "." + std::to_string(::getpid()) + "." +
         std::to_string(counter.fetch_add(1) + attempt) + ".tmp";
}

}  // namespace

InputFile::InputFile(const std::string& path) : m_path(path) {
  // Only regular files hold bitmaps. A pipe or device could block the open or never end, and
  // a folder cannot be read; all of them cannot be opened as a bitmap file. O_NONBLOCK keeps
  // the open of a pipe from waiting for a writer; it changes nothing for regular files.
  m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (m_fd < 0) throw EFOpenError(path);
  struct stat st {};
  if (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(m_fd);
    throw EFOpenError(path);
  }
  m_size = static_cast<std::uint64_t>(st.st_size);
}

InputFile::~InputFile() { ::close(m_fd); }

std::size_t InputFile::readAt(std::uint64_t offset, std::span<std::uint8_t> dst) const {
  std::size_t done = 0;
  while (done < dst.size()) {
    const ssize_t got =
        ::pread(m_fd, dst.data() + done, dst.size() - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw EFOpenError(m_path);
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

std::vector<std::uint8_t> InputFile::readAll() const {
  std::vector<std::uint8_t> bytes;
  if (m_size > 0) {
    bytes = largeByteBuffer(static_cast<std::size_t>(m_size));
    const std::size_t got = readAt(0, bytes);
    if (got < bytes.size()) {
      bytes.resize(got);
      return bytes;
    }
  }
  // Whatever follows the size seen at opening (a file still being written) is read too.
  std::vector<std::uint8_t> chunk(std::size_t{1} << 16);
  std::uint64_t at = bytes.size();
  while (true) {
    const ssize_t got = ::pread(m_fd, chunk.data(), chunk.size(), static_cast<off_t>(at));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw EFOpenError(m_path);
    if (got == 0) break;
    bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + got);
    at += static_cast<std::uint64_t>(got);
  }
  return bytes;
}

std::vector<std::uint8_t> readWholeFile(const std::string& path) {
  return InputFile(path).readAll();
}

void writeFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes) {
  std::string temp;
  int raw = -1;
  for (unsigned attempt = 0; attempt < 100 && raw < 0; ++attempt) {
    temp = temporaryNameFor(path, attempt);
    raw = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (raw < 0 && errno != EEXIST) break;
  }
  if (raw < 0) throw EFCreateError(path);
  Fd fd(raw);
  const bool written =
      writeFully(fd.get(), bytes.data(), bytes.size()) && ::fsync(fd.get()) == 0 && fd.reset();
  if (!written || ::rename(temp.c_str(), path.c_str()) != 0) {
    fd.reset();
    ::unlink(temp.c_str());
    throw EFCreateError(path);
  }
}

}  // namespace vandrel
