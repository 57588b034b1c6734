/*
 * Converts between a value and its file bytes. valueFileBytes writes the type name (the table's
 * name, else "REG_0x" plus lowercase hex), a newline, then the data. parseValueFile splits at the
 * first newline, maps the trimmed first line back to a number through the same table or hex form,
 * and keeps everything after it unchanged.
 */
#include "platform/value_file.h"

#include <array>
#include <charconv>

namespace vandrel::platform::store {
namespace {

struct TypeName {
  std::uint32_t type;
  std::string_view name;
};
// The registry's own type numbers.
constexpr std::array<TypeName, 7> kTypeNames{{{0, "REG_NONE"},
                                              {1, "REG_SZ"},
                                              {2, "REG_EXPAND_SZ"},
                                              {3, "REG_BINARY"},
                                              {4, "REG_DWORD"},
                                              {7, "REG_MULTI_SZ"},
                                              {11, "REG_QWORD"}}};
constexpr std::string_view kNumbered = "REG_0x";

std::string typeName(std::uint32_t type) {
  for (const TypeName& t : kTypeNames)
    if (t.type == type) return std::string(t.name);
  std::array<char, 8> hex{};
  // Eight characters hold any 32-bit number in hex, so to_chars cannot run short: 31 gives "1f"
  // and so "REG_0x1f".
  const auto end = std::to_chars(hex.data(), hex.data() + hex.size(), type, 16).ptr;
  return std::string(kNumbered) + std::string(hex.data(), end);
}

std::optional<std::uint32_t> typeOf(std::string_view name) {
  for (const TypeName& t : kTypeNames)
    if (name == t.name) return t.type;
  // "REG_0x" with no digits is rejected. Below, from_chars must consume every digit and fit 32
  // bits, so "REG_0x1fz" and "REG_0x100000000" both fail.
  if (!name.starts_with(kNumbered) || name.size() == kNumbered.size()) return std::nullopt;
  const std::string_view digits = name.substr(kNumbered.size());
  std::uint32_t type = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), type, 16);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return type;
}

bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

std::string valueFileBytes(std::uint32_t type, std::string_view data) {
  std::string bytes = typeName(type);
  bytes += '\n';
  bytes += data;
  return bytes;
}

std::optional<ValueBytes> parseValueFile(std::string_view bytes) {
  const std::size_t eol = bytes.find('\n');
  if (eol == std::string_view::npos) return std::nullopt;
  // Trimming also drops a '\r' left by a line ending of "\r\n".
  const std::optional<std::uint32_t> type = typeOf(trimmed(bytes.substr(0, eol)));
  if (!type) return std::nullopt;
  // The data may be empty and may itself contain newlines; only the first newline separates.
  return ValueBytes{*type, std::string(bytes.substr(eol + 1))};
}

}  // namespace vandrel::platform::store
