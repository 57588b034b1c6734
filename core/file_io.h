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
  // The whole file when it holds at most `limit` bytes (also while it grows); std::nullopt
  // for a longer one, of which no more than `limit` + 1 bytes are read.
  std::optional<std::vector<std::uint8_t>> readAllUpTo(std::size_t limit) const;

 private:
  std::string m_path;
  int m_fd = -1;
  std::uint64_t m_size = 0;
};

// Why a file of this type (st_mode of stat) cannot be read as a band or metadata file, for
// a message: "a pipe, not a regular file" and the like.
const char* notRegularFileReason(unsigned mode);

// Why a file called `name` cannot be saved into `folder`, found before anything is written,
// as a clause ("<folder>/<name> is a folder", "its name is longer than ..."):
// a folder stands at its place (a link there is no obstacle: a save replaces the link), or
// the name is longer than the folder's file system takes (for a folder not made yet, the
// usual 255 bytes). std::nullopt when neither is in the way; other failures show only when
// saving.
std::optional<std::string> saveObstacle(const std::string& folder, const std::string& name);

// Removes the temporary files of the atomic saves (writeFileAtomically) still in progress in
// this process. Async-signal-safe: meant for the handler of a signal that ends the process,
// so that an interrupted save leaves neither a result nor its partial temporary file.
void removePendingTemporaryFiles() noexcept;

}  // namespace vandrel
