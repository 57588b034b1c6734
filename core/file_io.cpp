// Whole-file reading, positioned reading and atomic replacement for the BMP codec.
#include "core/file_io.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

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

// False with errno set when the system refuses the write.
bool writeFully(int fd, const std::uint8_t* src, std::size_t n) {
  while (n > 0) {
    const ssize_t put = ::write(fd, src, n);
    if (put < 0 && errno == EINTR) continue;
    if (put == 0) errno = EIO;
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

// The temporary files of saves in progress, for removePendingTemporaryFiles(), which may run
// in a signal handler: a fixed table of plain character arrays, each slot claimed and
// released through its atomic state, so the handler neither allocates nor locks.
constexpr std::size_t kPendingSlots = 64;
constexpr std::size_t kPendingPathBytes = 4096;
enum SlotState : int { kFree, kFilling, kOurs };
struct PendingTemp {
  std::atomic<int> state{kFree};
  char path[kPendingPathBytes];
};
PendingTemp g_pending[kPendingSlots];
static_assert(std::atomic<int>::is_always_lock_free);

// Takes a slot for `path` (not yet marked as a file of ours); nullptr when every slot is
// taken or the path is too long, in which case a file left by a killed run is removed by a
// later save instead.
PendingTemp* claimSlot(const std::string& path) {
  if (path.size() >= kPendingPathBytes) return nullptr;
  for (PendingTemp& slot : g_pending) {
    int expected = kFree;
    if (slot.state.compare_exchange_strong(expected, kFilling)) {
      std::memcpy(slot.path, path.c_str(), path.size() + 1);
      return &slot;
    }
  }
  return nullptr;
}

// Releases a claimed slot on every path.
class PendingGuard {
 public:
  explicit PendingGuard(PendingTemp* slot) : m_slot(slot) {}
  PendingGuard(const PendingGuard&) = delete;
  PendingGuard& operator=(const PendingGuard&) = delete;
  ~PendingGuard() {
    if (m_slot) m_slot->state.store(kFree);
  }
  // The file now exists and is ours: an interrupt from here on removes it.
  void created() {
    if (m_slot) m_slot->state.store(kOurs);
  }

 private:
  PendingTemp* m_slot;
};

// The process id in a name of the form temporaryNameFor() makes, ".<name>.<pid>.<n>.tmp";
// std::nullopt for any other name.
std::optional<pid_t> temporaryFileOwner(std::string_view name) {
  constexpr std::string_view kSuffix = ".tmp";
  if (!name.starts_with('.') || !name.ends_with(kSuffix)) return std::nullopt;
  name.remove_suffix(kSuffix.size());
  const auto digitsAfterLastDot = [&name]() -> std::optional<std::string_view> {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return std::nullopt;
    const std::string_view digits = name.substr(dot + 1);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
      return std::nullopt;
    name = name.substr(0, dot);
    return digits;
  };
  const std::optional<std::string_view> counter = digitsAfterLastDot();
  const std::optional<std::string_view> pid = digitsAfterLastDot();
  // What is left is the dot and the start of the result's name.
  if (!counter || !pid || name.size() < 2) return std::nullopt;
  pid_t owner = 0;
  const auto [end, error] = std::from_chars(pid->data(), pid->data() + pid->size(), owner);
  if (error != std::errc() || end != pid->data() + pid->size() || owner <= 0) return std::nullopt;
  return owner;
}

// Removes the temporary files in `folder` that a process which no longer exists left behind
// (killed during a save). Only regular files named as temporaryNameFor() names them are
// touched, and only when their process is gone; each folder is looked at once per process.
void removeStaleTemporaryFiles(const std::string& folder) {
  namespace fs = std::filesystem;
  static std::mutex mutex;
  static std::set<std::string> swept;
  {
    const std::lock_guard lock(mutex);
    if (!swept.insert(folder).second) return;
  }
  std::error_code ec;
  for (fs::directory_iterator it(folder.empty() ? fs::path(".") : fs::path(folder), ec), end;
       !ec && it != end; it.increment(ec)) {
    const std::optional<pid_t> owner = temporaryFileOwner(it->path().filename().native());
    if (!owner || *owner == ::getpid()) continue;
    std::error_code statError;
    if (!it->is_regular_file(statError) || it->is_symlink(statError)) continue;
    if (::kill(*owner, 0) == 0 || errno != ESRCH) continue;
    std::error_code removeError;
    fs::remove(it->path(), removeError);
  }
}

// Makes a rename in `folder` durable. A folder that cannot be opened for reading cannot be
// synced, which is not an error of the save; a failed sync is.
bool syncFolder(const std::string& folder) {
  Fd dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.ok()) return true;
  // EINVAL: a file system that has nothing to sync for folders.
  return ::fsync(dir.get()) == 0 || errno == EINVAL;
}

}  // namespace

const char* notRegularFileReason(unsigned mode) {
  if (S_ISFIFO(mode)) return "a pipe, not a regular file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device, not a regular file";
  if (S_ISSOCK(mode)) return "a socket, not a regular file";
  if (S_ISDIR(mode)) return "a folder, not a regular file";
  return "not a regular file";
}

std::optional<std::string> saveObstacle(const std::string& folder, const std::string& name) {
  namespace fs = std::filesystem;
  const fs::path dir = folder.empty() ? fs::path(".") : fs::path(folder);
  errno = 0;
  long nameMax = ::pathconf(dir.c_str(), _PC_NAME_MAX);
  if (nameMax <= 0) nameMax = NAME_MAX;
  if (name.size() > static_cast<std::size_t>(nameMax))
    return "its name is longer than the file system allows (" + std::to_string(nameMax) + " bytes)";
  std::error_code ec;
  const fs::path target = dir / name;
  if (fs::symlink_status(target, ec).type() == fs::file_type::directory)
    return target.string() + " is a folder";
  return std::nullopt;
}

void removePendingTemporaryFiles() noexcept {
  for (PendingTemp& slot : g_pending)
    if (slot.state.load() == kOurs) ::unlink(slot.path);
}

InputFile::InputFile(const std::string& path) : m_path(path) {
  // Only regular files hold bitmaps. A pipe or device could block the open or never end, and
  // a folder cannot be read; all of them cannot be opened as a bitmap file. O_NONBLOCK keeps
  // the open of a pipe from waiting for a writer; it changes nothing for regular files.
  m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (m_fd < 0) throw EFOpenError(path, errno);
  struct stat st {};
  if (::fstat(m_fd, &st) != 0) {
    const int error = errno;
    ::close(m_fd);
    throw EFOpenError(path, error);
  }
  // Only the reason of a call that failed is the system's; errno says nothing here.
  if (!S_ISREG(st.st_mode)) {
    ::close(m_fd);
    if (S_ISDIR(st.st_mode)) throw EFOpenError(path, EISDIR);
    throw EFOpenError(path, std::string(notRegularFileReason(st.st_mode)));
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
    if (got < 0) throw EFOpenError(m_path, errno);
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
    if (got < 0) throw EFOpenError(m_path, errno);
    if (got == 0) break;
    bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + got);
    at += static_cast<std::uint64_t>(got);
  }
  return bytes;
}

std::optional<std::vector<std::uint8_t>> InputFile::readAllUpTo(std::size_t limit) const {
  if (m_size > limit) return std::nullopt;
  std::vector<std::uint8_t> bytes(limit + 1);
  const std::size_t got = readAt(0, bytes);
  if (got > limit) return std::nullopt;
  bytes.resize(got);
  return bytes;
}

std::vector<std::uint8_t> readWholeFile(const std::string& path) {
  return InputFile(path).readAll();
}

void writeFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes) {
  const auto cut = path.find_last_of('/');
  const std::string folder = cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
  removeStaleTemporaryFiles(folder);
  std::string temp;
  int raw = -1, openError = 0;
  std::optional<PendingGuard> pending;
  for (unsigned attempt = 0; attempt < 100 && raw < 0; ++attempt) {
    temp = temporaryNameFor(path, attempt);
    // Claimed before the file exists and marked ours as it is made, with signals held
    // meanwhile: an interrupt sees the file either not made yet or ours, and never removes a
    // file of that name that someone else made.
    pending.emplace(claimSlot(temp));
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &previous);
    raw = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    openError = errno;
    if (raw >= 0) pending->created();
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (raw < 0 && openError != EEXIST) break;
  }
  if (raw < 0) throw EFCreateError(path, openError);
  Fd fd(raw);
  // Synced before the rename, so the name never stands for a file whose data is not on the
  // disk yet; the folder after it, so the new name itself survives a power loss. The
  // system's reason goes with the error: a full disk and a folder in the way read apart.
  const bool written =
      writeFully(fd.get(), bytes.data(), bytes.size()) && ::fsync(fd.get()) == 0 && fd.reset();
  if (!written || ::rename(temp.c_str(), path.c_str()) != 0) {
    const int error = errno;
    fd.reset();
    ::unlink(temp.c_str());
    throw EFCreateError(path, error);
  }
  if (!syncFolder(folder)) throw EFCreateError(path, errno);
}

}  // namespace vandrel
