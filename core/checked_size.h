#pragma once
// Size arithmetic for image files: every product and sum of header fields goes through here.
#include <cstdint>

#include "core/errors.h"

namespace vandrel {

// a x b + c; throws EInvalidGraphic when the result would exceed `max`. Never wraps.
inline std::uint64_t checkedMulAdd(std::uint64_t a, std::uint64_t b, std::uint64_t c,
                                   std::uint64_t max) {
  if (a != 0 && b > max / a) throw EInvalidGraphic();
  const std::uint64_t product = a * b;
  if (c > max - product) throw EInvalidGraphic();
  return product + c;
}

}  // namespace vandrel
