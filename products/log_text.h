#pragma once
// Text from outside (file names above all) on its way into a log line or onto a terminal.
#include <string>
#include <string_view>

namespace vandrel {

// `text` with its control characters written out, so that a file name can neither break a
// log line nor send a terminal its commands: line feed, carriage return and tab as \n, \r
// and \t, the other C0 controls and DEL as \xHH, the C1 controls (U+0080..U+009F, and such a
// byte that is not part of a UTF-8 sequence) as \u00HH and \xHH. Everything else, other bytes
// that are not UTF-8 included, stays as it is.
std::string printableText(std::string_view text);

// The length of the well-formed UTF-8 sequence at the start of `text` (1 to 4 bytes; no
// overlong forms, no surrogates), 0 when there is none.
std::size_t utf8SequenceLength(std::string_view text);

}  // namespace vandrel
