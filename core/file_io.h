#pragma once
// File access for the BMP codec: a read-only file with positioned reads. (The large byte
// buffers it reads into are in core/memory.h.)
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/memory.h"

namespace vandrel {

// An open regular file, closed on every path. Opening anything else, or failing to open,
// throws EFOpenError with the path.
class InputFile {
 public:
  explicit InputFile(const std::string& path);
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  const std::string& path() const { return m_path; }
  std::uint64_t size() const { return m_size; }
  // Reads up to dst.size() bytes at `offset`; returns how many arrived (fewer at the end).
  // Throws EFOpenError when the system refuses the read.
  std::size_t readAt(std::uint64_t offset, std::span<std::uint8_t> dst) const;
  // The whole file from its start.
  std::vector<std::uint8_t> readAll() const;

 private:
  std::string m_path;
  int m_fd = -1;
  std::uint64_t m_size = 0;
};

// Why a file called `name` cannot be saved into `folder`, found before anything is written,
// as a clause ("<folder>/<name> is a folder", "its name is longer than ..."):
// a folder stands at its place (a link there is no obstacle: a save replaces the link), or
// the name is longer than the folder's file system takes (for a folder not made yet, the
// usual 255 bytes). std::nullopt when neither is in the way; other failures show only when
// saving.
std::optional<std::string> saveObstacle(const std::string& folder, const std::string& name);

// One file of a set saved together (OutputFolder::saveTogether): its new contents, or its
// removal.
struct FileReplacement {
  std::string name;  // one name in the folder: no '/', neither "." nor ".."
  std::span<const std::uint8_t> bytes;
  bool remove = false;  // the file is taken away (when it is there) instead of written
};

// A folder results are saved into, opened once: every save makes its file in this very
// folder, whatever becomes of the folder's path meanwhile, and never writes through a link
// that stands at a result's name (the link itself is replaced, its target left alone).
// Saves are atomic, as writeFileAtomically's.
class OutputFolder {
 public:
  // Opens `path` ("" or "." for the current folder). Throws EFCreateError with `path` and
  // the system's reason when it is not a folder that can be opened.
  explicit OutputFolder(const std::string& path);
  OutputFolder(const OutputFolder&) = delete;
  OutputFolder& operator=(const OutputFolder&) = delete;
  ~OutputFolder();

  // `name` in the folder as errors show it: the folder's path, a '/' when it needs one, and
  // the name.
  std::string pathOf(const std::string& name) const;
  // Replaces `name` with `bytes`: written beside under a temporary name, synced, renamed over
  // it, and the folder synced. Throws EFCreateError with `shown` (pathOf(name) when empty)
  // and the system's reason; the previous file then stays as it was. A name that is not one
  // plain name in the folder ('/' in it, "." or "..") is refused in the same way, with EINVAL.
  void save(const std::string& name, std::span<const std::uint8_t> bytes,
            const std::string& shown = {}) const;
  // Takes `name` away when it is there (a link itself, never its target); false with errno
  // set when the system refuses.
  bool remove(const std::string& name) const;
  // Replaces the files of `set` as one: every new file is written and synced under a
  // temporary name first, then all are renamed into place (and the removals made) in one
  // stretch with signals held back, and the folder is synced. When anything fails, the
  // temporary files are removed and every file of the set is as it was before (the files
  // renamed already are put back), and EFCreateError names the file that failed.
  void saveTogether(std::span<const FileReplacement> set) const;

 private:
  std::string m_path;
  int m_fd = -1;
};

// Removes the temporary files of the atomic saves (writeFileAtomically) still in progress in
// this process. Async-signal-safe: meant for the handler of a signal that ends the process,
// so that an interrupted save leaves neither a result nor its partial temporary file.
void removePendingTemporaryFiles() noexcept;

}  // namespace vandrel
