// Whole-file reading and atomic replacement for the BMP codec.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Reads until `n` bytes arrived or the end of the file; returns the count, or -1.
ssize_t readFully(int fd, std::uint8_t* dst, std::size_t n) {
  std::size_t done = 0;
  while (done < n) {
    const ssize_t got = ::read(fd, dst + done, n - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return static_cast<ssize_t>(done);
}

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
std::string temporaryNameFor(const std::string& path, unsigned attempt) {
  static std::atomic<unsigned> counter{0};
  const auto cut = path.find_last_of('/');
  const std::string folder = cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
  const std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
  return folder + "." + name + "." + std::to_string(::getpid()) + "." +
         std::to_string(counter.fetch_add(1) + attempt) + ".tmp";
}

}  // namespace

std::vector<std::uint8_t> readWholeFile(const std::string& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.ok()) throw EFOpenError(path);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) throw EFOpenError(path);
  std::vector<std::uint8_t> bytes;
  if (S_ISREG(st.st_mode) && st.st_size > 0) {
    bytes.resize(static_cast<std::size_t>(st.st_size));
    const ssize_t got = readFully(fd.get(), bytes.data(), bytes.size());
    if (got < 0) throw EFOpenError(path);
    if (static_cast<std::size_t>(got) < bytes.size()) {
      bytes.resize(static_cast<std::size_t>(got));
      return bytes;
    }
  }
  // Whatever follows the size seen at opening (a growing file, a pipe) is read too.
  std::vector<std::uint8_t> chunk(std::size_t{1} << 16);
  while (true) {
    const ssize_t got = readFully(fd.get(), chunk.data(), chunk.size());
    if (got < 0) throw EFOpenError(path);
    if (got == 0) break;
    bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + got);
  }
  return bytes;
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
