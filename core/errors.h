#pragma once
// The bitmap operations report failure with these exceptions; their messages are the texts
// the user sees. They travel up to the command handler, where one wrapper shows them.
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace vandrel {

// A name from outside (a path, an entry of a metadata file) as it goes into a message: whole
// when it has at most `limit` bytes, else its start and end around "...", so that a name of
// megabytes cannot swamp a message. Cuts are not made inside a UTF-8 sequence.
inline std::string shortenedName(std::string_view name, std::size_t limit = 160) {
  if (name.size() <= limit) return std::string(name);
  const auto continuation = [&name](std::size_t at) {
    return at < name.size() && (static_cast<unsigned char>(name[at]) & 0xC0) == 0x80;
  };
  std::size_t head = (limit - 3) / 2;
  std::size_t tail = name.size() - (limit - 3 - head);
  while (head > 0 && continuation(head)) --head;
  while (tail < name.size() && continuation(tail)) ++tail;
  return std::string(name.substr(0, head)) + "..." + std::string(name.substr(tail));
}

struct EBitmapError : std::runtime_error {
  using std::runtime_error::runtime_error;

  // The message with what it leaves out, for the log and the batch tool's standard error:
  // the file it concerns when the message does not name one, and the system's reason when
  // there is one, e.g. "Bitmap image is not valid: scene/b3.bmp" or
  // "Cannot create file out/CombinedRGB.bmp (No space left on device)". The message itself
  // stays as it is: it is what the default error display shows.
  std::string detailed() const {
    std::string text = what();
    if (!m_file.empty()) text += ": " + m_file;
    if (!m_reason.empty()) text += " (" + m_reason + ")";
    return text;
  }
  // Names the file this error concerns, unless the message names one already.
  void concerns(const std::string& path) {
    if (!m_namesFile && m_file.empty()) m_file = path;
  }

 protected:
  // For messages that hold the path; `error` is the errno value of the failure, 0 if none.
  EBitmapError(const std::string& message, int error) : std::runtime_error(message) {
    m_namesFile = true;
    if (error != 0) m_reason = std::error_code(error, std::generic_category()).message();
  }
  // As above, with the reason in words where no system call failed (a pipe where a file
  // was expected).
  EBitmapError(const std::string& message, std::string reason)
      : std::runtime_error(message), m_namesFile(true), m_reason(std::move(reason)) {}

 private:
  bool m_namesFile = false;
  std::string m_file;
  std::string m_reason;
};
// "Cannot open file <path>"
struct EFOpenError : EBitmapError {
  explicit EFOpenError(const std::string& path, int error = 0)
      : EBitmapError("Cannot open file " + path, error) {}
  EFOpenError(const std::string& path, std::string reason)
      : EBitmapError("Cannot open file " + path, std::move(reason)) {}
};
// "Cannot create file <path>"
struct EFCreateError : EBitmapError {
  explicit EFCreateError(const std::string& path, int error = 0)
      : EBitmapError("Cannot create file " + path, error) {}
};
// "Bitmap image is not valid"
struct EInvalidGraphic : EBitmapError {
  EInvalidGraphic() : EBitmapError("Bitmap image is not valid") {}
};
// "Stream read error"
struct EReadError : EBitmapError {
  EReadError() : EBitmapError("Stream read error") {}
};

}  // namespace vandrel
