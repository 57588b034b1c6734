#pragma once
// Text from outside (file names, band names, class names) on its way into a document other
// programs parse: XML files and CSV tables. Such text may hold any bytes; the documents take
// only well-formed UTF-8, and XML 1.0 no control characters but tab and line ends, not even
// written as references.
#include <cstddef>
#include <string>
#include <string_view>

namespace vandrel {

// The length of the well-formed UTF-8 sequence at the start of `s` (1 for an ASCII byte), 0
// when there is none (a stray continuation byte, an overlong form, a surrogate, a sequence cut
// short or past U+10FFFF).
std::size_t utf8SequenceLength(std::string_view s);

// `text` as well-formed UTF-8 without control characters: every byte that is not part of a
// UTF-8 sequence, every C0 control (NUL, tab and line ends included), DEL and the
// non-characters U+FFFE and U+FFFF become U+FFFD, the replacement character. Other text is
// kept as it is, so that a plain name stays the same.
std::string documentText(std::string_view text);

// Appends documentText(text) to `out` as XML content or as an attribute value in double
// quotes (& < > " escaped).
void appendXmlText(std::string& out, std::string_view text);

}  // namespace vandrel
