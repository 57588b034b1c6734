/*
 * Escapes control characters in outside text before it reaches a log line or terminal, and
 * measures well-formed UTF-8 sequences. printableText walks the text one byte at a time. ASCII
 * bytes are escaped or copied. At any byte of 0x80 or above, it asks utf8SequenceLength how long a
 * valid sequence starts there, so a valid sequence is copied or escaped whole and a stray byte is
 * handled alone.
 */
#include "products/log_text.h"

#include <cstdint>

namespace vandrel {
namespace {

// Writes `digits` hex digits of `value`, most significant first. For example, 0x1B with 2 digits
// uses shifts 4 and 0, giving "1b".
void appendHex(std::string& out, const char* prefix, unsigned value, int digits) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += prefix;
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += kHex[(value >> shift) & 0xF];
}

}  // namespace

std::size_t utf8SequenceLength(std::string_view s) {
  if (s.empty()) return 0;
  const auto byte = [&s](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
  const std::uint8_t lead = byte(0);
  std::size_t n = 0;
  std::uint8_t low = 0x80, high = 0xBF;  // the allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    n = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    n = 3;
    // Narrowed second-byte ranges: E0 needs A0..BF so that no overlong 3-byte form passes, and ED
    // stops at 9F.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    n = 4;
    // F0 needs 90..BF to refuse overlong 4-byte forms, and F4 stops at 8F to keep within U+10FFFF.
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // The size test comes first, so byte(1) is never read past the end. A truncated sequence gives
  // 0.
  if (s.size() < n || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < n; ++i)
    if ((byte(i) & 0xC0) != 0x80) return 0;
  return n;
}

std::string printableText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<std::uint8_t>(text[i]);
    if (c < 0x80) {
      if (c == '\n') {
        out += "\\n";
      } else if (c == '\r') {
        out += "\\r";
      } else if (c == '\t') {
        out += "\\t";
      } else if (c < 0x20 || c == 0x7F) {
        appendHex(out, "\\x", c, 2);
      } else {
        out += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    const std::size_t n = utf8SequenceLength(text.substr(i));
    if (n == 2 && c == 0xC2 && static_cast<std::uint8_t>(text[i + 1]) <= 0x9F) {
      appendHex(out, "\\u", static_cast<std::uint8_t>(text[i + 1]), 4);
    } else if (n == 0 && c <= 0x9F) {
      appendHex(out, "\\x", c, 2);
    } else {
      out.append(text.substr(i, n == 0 ? 1 : n));
    }
    i += n == 0 ? 1 : n;
  }
  return out;
}

}  // namespace vandrel
