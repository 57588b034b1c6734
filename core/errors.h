#pragma once
// The bitmap operations report failure with these exceptions; their messages are the texts
// the user sees. They travel up to the command handler, where one wrapper shows them.
#include <stdexcept>
#include <string>

namespace vandrel {

struct EBitmapError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// "Cannot open file <path>"
struct EFOpenError : EBitmapError {
  explicit EFOpenError(const std::string& path) : EBitmapError("Cannot open file " + path) {}
};
// "Cannot create file <path>"
struct EFCreateError : EBitmapError {
  explicit EFCreateError(const std::string& path) : EBitmapError("Cannot create file " + path) {}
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
