/*
 * Checks UTF-8 one sequence at a time, rebuilds the text with bad bytes, controls and two
 * non-characters replaced by U+FFFD, then escapes the result for XML.
 */
#include "core/document_text.h"

#include <cstdint>

namespace vandrel {

std::size_t utf8SequenceLength(std::string_view s) {
  if (s.empty()) return 0;
  const auto byte = [&s](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
  const std::uint8_t lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t n = 0;
  std::uint8_t low = 0x80, high = 0xBF;  // the allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    n = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    n = 3;
    // E0 needs a second byte of A0 or more, ruling out overlong forms; ED stops at 9F.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    n = 4;
    // F0 likewise rules out overlong forms, and F4 stops at 8F so nothing passes U+10FFFF.
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // Only the second byte has a lead-dependent range; e.g. E0 80 80 fails since 80 is below A0.
  if (s.size() < n || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < n; ++i)
    if ((byte(i) & 0xC0) != 0x80) return 0;
  return n;
}

std::string documentText(std::string_view text) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::string_view rest = text.substr(i);
    const std::size_t n = utf8SequenceLength(rest);
    const auto lead = static_cast<std::uint8_t>(rest[0]);
    const bool control = n == 1 && (lead < 0x20 || lead == 0x7F);
    const bool nonCharacter = n == 3 && rest.substr(0, 2) == "\xEF\xBF" &&
                              static_cast<std::uint8_t>(rest[2]) >= 0xBE;
    if (n == 0 || control || nonCharacter)
      out += kReplacement;
    else
      out.append(rest.substr(0, n));
    // A bad byte advances by one, so each gets its own replacement and a valid sequence straight
    // after it survives.
    i += n == 0 ? 1 : n;
  }
  return out;
}

void appendXmlText(std::string& out, std::string_view text) {
  for (char ch : documentText(text)) {
    switch (ch) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += ch;
    }
  }
}

}  // namespace vandrel
