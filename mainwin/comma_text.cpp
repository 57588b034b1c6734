/*
 * Converts a list of byte strings to and from comma text: commaText() quotes only the entries that
 * need it, and fromCommaText() walks the text with one index, reading an entry and then its
 * separator.
 */
#include "mainwin/comma_text.h"

#include <algorithm>

namespace vandrel {
namespace {

// A zero byte, a space or another control byte, a double quote or a comma forces quotes; an empty
// entry has none of these, so it is written bare.
bool needsQuotes(const std::string& entry) {
  return std::any_of(entry.begin(), entry.end(), [](char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return c <= 32 || c == '"' || c == ',';
  });
}

bool isBlank(char ch) {
  const auto c = static_cast<unsigned char>(ch);
  return c >= 1 && c <= 32;
}

}  // namespace

std::string commaText(const std::vector<std::string>& entries) {
  // Written bare, a lone empty entry would give the empty text, which reads back as no entries.
  if (entries.size() == 1 && entries[0].empty()) return "\"\"";
  std::string text;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i > 0) text += ',';
    const std::string& entry = entries[i];
    if (!needsQuotes(entry)) {
      text += entry;
      continue;
    }
    text += '"';
    for (char c : entry) {
      // For example, a"b is written as "a""b".
      if (c == '"') text += '"';
      text += c;
    }
    text += '"';
  }
  return text;
}

std::vector<std::string> fromCommaText(std::string_view text) {
  text = text.substr(0, text.find('\0'));
  std::vector<std::string> entries;
  std::size_t i = 0;
  const auto skipBlanks = [&] {
    while (i < text.size() && isBlank(text[i])) ++i;
  };
  skipBlanks();
  while (i < text.size()) {
    std::string entry;
    if (text[i] == '"') {
      ++i;
      // Without its closing quote the entry is the rest of the text, every byte of it.
      while (i < text.size()) {
        if (text[i] == '"') {
          if (i + 1 < text.size() && text[i + 1] == '"') {
            entry += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        entry += text[i++];
      }
    } else {
      const std::size_t start = i;
      while (i < text.size() && !(static_cast<unsigned char>(text[i]) <= 32 || text[i] == ',')) ++i;
      entry.assign(text.substr(start, i - start));
    }
    entries.push_back(std::move(entry));
    skipBlanks();
    // Only one comma is skipped, so "a,,b" reads as a, an empty entry and b, while "a," gives just
    // a.
    if (i < text.size() && text[i] == ',') {
      ++i;
      skipBlanks();
    }
  }
  return entries;
}

}  // namespace vandrel
