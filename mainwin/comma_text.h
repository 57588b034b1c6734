#pragma once
// The comma text the band list is stored as.
//
// Writing: an empty list is the empty text; a list of one empty entry is two double quotes;
// otherwise the entries joined by single commas, each quoted (in double quotes, its own double
// quotes doubled) when it holds a character of code 0 to 32, a double quote or a comma.
//
// Reading (the list is rebuilt from nothing; the text ends at its first zero byte; a "blank"
// is any character of code 1 to 32): blanks are skipped; a quoted entry runs to the next
// double quote not followed by another (a doubled one stands for one), an unquoted entry to the
// next character of code 0 to 32 or comma; every entry is kept, empty ones too; blanks and one
// comma between entries are skipped, so a trailing comma adds nothing. A quoted entry without
// its closing quote is the whole rest of the text.
//
// Texts and entries are bytes, as Linux paths are: they need not be valid UTF-8 and come back
// byte for byte. In UTF-8 no byte of a multi-byte character is below 128, so none of them ever
// counts as a quote, comma or blank.
#include <string>
#include <string_view>
#include <vector>

namespace vandrel {

std::string commaText(const std::vector<std::string>& entries);
std::vector<std::string> fromCommaText(std::string_view text);

}  // namespace vandrel
