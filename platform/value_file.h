#pragma once
// The bytes of one settings-store value file: the type name on the first line ("REG_SZ\n",
// "REG_0x1f\n" for a type without a name) and then the data bytes exactly. Standard library
// only, so that the parser can be fuzzed on its own.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vandrel::platform::store {

struct ValueBytes {
  std::uint32_t type = 0;
  std::string data;
  bool operator==(const ValueBytes&) const = default;
};

// The file's bytes for a value of `type` holding `data`.
std::string valueFileBytes(std::uint32_t type, std::string_view data);
// The value a file holds; std::nullopt for a file without a type line or with an unknown
// type name (a damaged file is no value at all). Blanks around the type name are ignored.
std::optional<ValueBytes> parseValueFile(std::string_view bytes);

}  // namespace vandrel::platform::store
