// Whole-file reading, positioned reading and atomic replacement for the BMP codec.
#include "core/file_io.h"

#include <dirent.h>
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
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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
std::string temporaryNameFor(std::string name, unsigned attempt) {
  static std::atomic<unsigned> counter{0};
  constexpr std::size_t kNameBytes = 64;
  if (name.size() > kNameBytes) {
    std::size_t keep = kNameBytes;
    // Not inside a UTF-8 sequence: back up over continuation bytes.
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
    name.resize(keep);
  }
  return "." + name + "." + std::to_string(::getpid()) + "." +
         std::to_string(counter.fetch_add(1) + attempt) + ".tmp";
}

// The temporary files of saves in progress, for removePendingTemporaryFiles(), which may run
// in a signal handler: a fixed table of plain character arrays, each slot claimed and
// released through its atomic state, so the handler neither allocates nor locks. A slot
// holds the open folder the file is in and its name there.
constexpr std::size_t kPendingSlots = 64;
constexpr std::size_t kPendingNameBytes = 256;
enum SlotState : int { kFree, kFilling, kOurs };
struct PendingTemp {
  std::atomic<int> state{kFree};
  int folder = -1;
  char name[kPendingNameBytes];
};
PendingTemp g_pending[kPendingSlots];
static_assert(std::atomic<int>::is_always_lock_free);

// Takes a slot for `name` in `folder` (not yet marked as a file of ours); nullptr when every
// slot is taken or the name is too long, in which case a file left by a killed run is
// removed by a later save instead.
PendingTemp* claimSlot(int folder, const std::string& name) {
  if (name.size() >= kPendingNameBytes) return nullptr;
  for (PendingTemp& slot : g_pending) {
    int expected = kFree;
    if (slot.state.compare_exchange_strong(expected, kFilling)) {
      slot.folder = folder;
      std::memcpy(slot.name, name.c_str(), name.size() + 1);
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
  ~PendingGuard() { release(); }
  // The file now exists and is ours: an interrupt from here on removes it.
  void created() {
    if (m_slot) m_slot->state.store(kOurs);
  }
  void release() {
    if (m_slot) m_slot->state.store(kFree);
    m_slot = nullptr;
  }

 private:
  PendingTemp* m_slot;
};

// Holds back every signal while it lives (on this thread).
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &m_previous);
  }
  ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &m_previous, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t m_previous;
};

// A temporary file of ours beside `name` in an open folder, removed again unless it was
// renamed away (kept()). Made by `make(tempName)`, which returns a descriptor, 0 for a file
// made without one (a link), or -1 with errno; names already taken are passed over.
class Temporary {
 public:
  template <class Make>
  Temporary(int folder, const std::string& name, const std::string& shown, Make make)
      : m_folder(folder) {
    int made = -1, error = 0;
    for (unsigned attempt = 0; attempt < 100 && made < 0; ++attempt) {
      m_name = temporaryNameFor(name, attempt);
      // Claimed before the file exists and marked ours as it is made, with signals held
      // meanwhile: an interrupt sees the file either not made yet or ours, and never removes
      // a file of that name that someone else made.
      m_pending.emplace(claimSlot(folder, m_name));
      SignalsHeld held;
      made = make(m_name.c_str());
      error = errno;
      if (made >= 0) m_pending->created();
      if (made < 0 && error != EEXIST) break;
    }
    if (made < 0) {
      m_pending.reset();
      throw EFCreateError(shown, error);
    }
    m_fd = made;
  }
  Temporary(const Temporary&) = delete;
  Temporary& operator=(const Temporary&) = delete;
  ~Temporary() {
    if (m_fd > 0) ::close(m_fd);
    if (!m_kept) ::unlinkat(m_folder, m_name.c_str(), 0);
  }

  const std::string& name() const { return m_name; }
  // Writes `bytes`, syncs and closes. Synced before any rename, so a name never stands for
  // a file whose data is not on the disk yet. The system's reason goes with the error: a
  // full disk and a folder in the way read apart.
  void write(std::span<const std::uint8_t> bytes, const std::string& shown) {
    Fd fd(m_fd);
    m_fd = -1;
    if (!writeFully(fd.get(), bytes.data(), bytes.size()) || ::fsync(fd.get()) != 0 || !fd.reset())
      throw EFCreateError(shown, errno);
  }
  // The file was renamed to its place: there is nothing of ours left to remove.
  void kept() {
    m_kept = true;
    m_pending->release();
  }

 private:
  int m_folder;
  int m_fd = -1;
  std::string m_name;
  std::optional<PendingGuard> m_pending;
  bool m_kept = false;
};

// A new file for `name` in `folder` under a temporary name, holding `bytes`.
std::unique_ptr<Temporary> writtenTemporary(int folder, const std::string& name,
                                            std::span<const std::uint8_t> bytes,
                                            const std::string& shown) {
  auto temp = std::make_unique<Temporary>(folder, name, shown, [folder](const char* temp) {
    return ::openat(folder, temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  });
  temp->write(bytes, shown);
  return temp;
}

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

// Removes the temporary files in the open `folder` that a process which no longer exists
// left behind (killed during a save). Only regular files named as temporaryNameFor() names
// them are touched, and only when their process is gone; each folder is looked at once per
// process.
void removeStaleTemporaryFiles(int folder) {
  struct stat self {};
  if (::fstat(folder, &self) != 0) return;
  static std::mutex mutex;
  static std::set<std::pair<dev_t, ino_t>> swept;
  {
    const std::lock_guard lock(mutex);
    if (!swept.insert({self.st_dev, self.st_ino}).second) return;
  }
  const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return;
  DIR* dir = ::fdopendir(listing);
  if (!dir) {
    ::close(listing);
    return;
  }
  while (const dirent* entry = ::readdir(dir)) {
    const std::optional<pid_t> owner = temporaryFileOwner(entry->d_name);
    if (!owner || *owner == ::getpid()) continue;
    struct stat st {};
    if (::fstatat(folder, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
      continue;
    if (::kill(*owner, 0) == 0 || errno != ESRCH) continue;
    ::unlinkat(folder, entry->d_name, 0);
  }
  ::closedir(dir);
}

// Makes the renames in an open folder durable. A folder opened only as a place (without
// read access) cannot be synced, which is not an error of the save; a failed sync is.
bool syncFolder(int folder) {
  // EINVAL: a file system that has nothing to sync for folders.
  return ::fsync(folder) == 0 || errno == EINVAL || errno == EBADF;
}

// A folder opened to make files in: for reading where allowed (so that it can be synced and
// listed), else only as a place. -1 with errno when it cannot be opened.
int openFolder(const std::string& path) {
  const char* p = path.empty() ? "." : path.c_str();
  const int fd = ::open(p, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0 || errno != EACCES) return fd;
  return ::open(p, O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// One plain name in a folder: not empty, no '/', neither "." nor "..".
bool plainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// Replaces `name` in the open `folder` with `bytes`, as OutputFolder::save does.
void saveIn(int folder, const std::string& name, std::span<const std::uint8_t> bytes,
            const std::string& shown) {
  if (!plainName(name)) throw EFCreateError(shown, EINVAL);
  removeStaleTemporaryFiles(folder);
  const std::unique_ptr<Temporary> temp = writtenTemporary(folder, name, bytes, shown);
  if (::renameat(folder, temp->name().c_str(), folder, name.c_str()) != 0)
    throw EFCreateError(shown, errno);
  temp->kept();
  // After the rename, so that the new name itself survives a power loss.
  if (!syncFolder(folder)) throw EFCreateError(shown, errno);
}

}  // namespace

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
    if (slot.state.load() == kOurs) ::unlinkat(slot.folder, slot.name, 0);
}

InputFile::InputFile(const std::string& path) : m_path(path) {
  // Only regular files hold bitmaps. A pipe or device could block the open or never end, and
  // a folder cannot be read; all of them cannot be opened as a bitmap file. O_NONBLOCK keeps
  // the open of a pipe from waiting for a writer; it changes nothing for regular files.
  m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (m_fd < 0) throw EFOpenError(path, errno);
  struct stat st {};
  if (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int error = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(m_fd);
    throw EFOpenError(path, error);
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

std::vector<std::uint8_t> readWholeFile(const std::string& path) {
  return InputFile(path).readAll();
}

void writeFileAtomically(const std::string& path, std::span<const std::uint8_t> bytes) {
  const auto cut = path.find_last_of('/');
  const std::string folder = cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
  const Fd dir(openFolder(folder));
  if (!dir.ok()) throw EFCreateError(path, errno);
  saveIn(dir.get(), path.substr(folder.size()), bytes, path);
}

OutputFolder::OutputFolder(const std::string& path) : m_path(path), m_fd(openFolder(path)) {
  if (m_fd < 0) throw EFCreateError(path, errno);
}

OutputFolder::~OutputFolder() { ::close(m_fd); }

std::string OutputFolder::pathOf(const std::string& name) const {
  if (m_path.empty()) return name;
  return m_path.ends_with('/') ? m_path + name : m_path + "/" + name;
}

void OutputFolder::save(const std::string& name, std::span<const std::uint8_t> bytes,
                        const std::string& shown) const {
  saveIn(m_fd, name, bytes, shown.empty() ? pathOf(name) : shown);
}

bool OutputFolder::remove(const std::string& name) const {
  if (!plainName(name)) {
    errno = EINVAL;
    return false;
  }
  return ::unlinkat(m_fd, name.c_str(), 0) == 0 || errno == ENOENT;
}

void OutputFolder::saveTogether(std::span<const FileReplacement> set) const {
  if (set.empty()) return;
  for (const FileReplacement& file : set)
    if (!plainName(file.name)) throw EFCreateError(pathOf(file.name), EINVAL);
  removeStaleTemporaryFiles(m_fd);
  // The long part, where a full disk shows: every new file written beside its name. A
  // failure here removes the files written so far and leaves the set untouched.
  std::vector<std::unique_ptr<Temporary>> fresh(set.size());
  for (std::size_t i = 0; i < set.size(); ++i)
    if (!set[i].remove)
      fresh[i] = writtenTemporary(m_fd, set[i].name, set[i].bytes, pathOf(set[i].name));
  // A second name for every file now in the set's places, so that the set can be put back
  // when a rename fails. A folder in a place is refused before anything moves.
  std::vector<std::unique_ptr<Temporary>> previous(set.size());
  for (std::size_t i = 0; i < set.size(); ++i) {
    const char* name = set[i].name.c_str();
    struct stat st {};
    if (::fstatat(m_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;
      throw EFCreateError(pathOf(set[i].name), errno);
    }
    if (S_ISDIR(st.st_mode)) throw EFCreateError(pathOf(set[i].name), EISDIR);
    previous[i] = std::make_unique<Temporary>(
        m_fd, set[i].name, pathOf(set[i].name),
        [this, name](const char* temp) { return ::linkat(m_fd, name, m_fd, temp, 0); });
  }
  // The short part: the renames and removals one after another, with no signal in between.
  std::size_t done = 0;
  int error = 0;
  {
    const SignalsHeld held;
    for (; done < set.size(); ++done) {
      const char* name = set[done].name.c_str();
      const bool moved = set[done].remove
                             ? ::unlinkat(m_fd, name, 0) == 0 || errno == ENOENT
                             : ::renameat(m_fd, fresh[done]->name().c_str(), m_fd, name) == 0;
      if (!moved) {
        error = errno;
        break;
      }
      if (fresh[done]) fresh[done]->kept();
    }
    if (error != 0)
      for (std::size_t i = done; i-- > 0;) {
        const char* name = set[i].name.c_str();
        if (previous[i]) {
          if (::renameat(m_fd, previous[i]->name().c_str(), m_fd, name) == 0) previous[i]->kept();
        } else if (!set[i].remove) {
          ::unlinkat(m_fd, name, 0);
        }
      }
  }
  if (error != 0) throw EFCreateError(pathOf(set[done].name), error);
  if (!syncFolder(m_fd)) throw EFCreateError(pathOf(set.front().name), errno);
  // The second names of the files replaced go with `previous`.
}

}  // namespace vandrel
