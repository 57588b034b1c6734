/*
 * Checks the comma text reader and writer against tables of cases. Each read case pairs a text
 * with the entries fromCommaText must give. Each write case pairs a list with the text commaText
 * must give, and that text is then read back to show the round trip. Gtest's parameterised suites
 * run one test per table row and name each test after the row's name field.
 */
#include "mainwin/comma_text.h"

#include <gtest/gtest.h>

namespace vandrel {
namespace {

using Entries = std::vector<std::string>;

// One reading example. The name becomes the test name's suffix, so it must be unique and made only
// of letters, digits and underscores.
struct ReadCase {
  const char* name;
  std::string text;
  Entries entries;
};

class CommaTextReading : public testing::TestWithParam<ReadCase> {};

TEST_P(CommaTextReading, GivesTheEntries) {
  EXPECT_EQ(fromCommaText(GetParam().text), GetParam().entries);
}

// Blanks around entries and a trailing comma vanish, but a leading or doubled comma yields an
// empty entry. Bytes that are not valid UTF-8 pass through unchanged, and a zero byte ends the
// text.
const ReadCase kReadCases[] = {
    {"Empty", "", {}},
    {"OnlyBlanks", " \t\r\n", {}},
    {"TwoQuotesAreOneEmptyEntry", "\"\"", {""}},
    {"Plain", "C:\\a\\tm1.bmp,/b/tm2.bmp", {"C:\\a\\tm1.bmp", "/b/tm2.bmp"}},
    {"EmptyMiddleEntry", "a,,b", {"a", "", "b"}},
    {"TrailingCommaAddsNothing", "a,b,", {"a", "b"}},
    {"LeadingCommaIsAnEmptyEntry", ",a", {"", "a"}},
    {"BlanksAroundCommasIgnored", "  a , b\t,c  ", {"a", "b", "c"}},
    {"UnquotedBlankSplits", "C:\\a b.bmp", {"C:\\a", "b.bmp"}},
    {"Quoted", "\"C:\\scene 2\\tm2.bmp\",x", {"C:\\scene 2\\tm2.bmp", "x"}},
    {"DoubledQuotes", "\"say \"\"hi\"\", ok\"", {"say \"hi\", ok"}},
    {"QuotedThenTextRunsOn", "\"a\"b", {"a", "b"}},
    {"UnterminatedQuoteKeepsTheRest", "x,\"a b,c", {"x", "a b,c"}},
    {"UnterminatedQuoteAlone", "\"", {""}},
    {"UnterminatedQuoteKeepsItsLastUtf8Character", "\"ab\xc3\xa9", {"ab\xc3\xa9"}},
    {"NotUtf8KeptAsBytes", "/b\xe4nder/\xff.bmp,\"/a \xc3", {"/b\xe4nder/\xff.bmp", "/a \xc3"}},
    {"TextEndsAtZeroByte", std::string("a,b\0,c", 6), {"a", "b"}},
    {"Utf8BytesAreNoSeparators", "/b\xc3\xa4nder/tm1.bmp", {"/b\xc3\xa4nder/tm1.bmp"}},
};

INSTANTIATE_TEST_SUITE_P(Texts, CommaTextReading, testing::ValuesIn(kReadCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct WriteCase {
  const char* name;
  Entries entries;
  std::string text;
};

class CommaTextWriting : public testing::TestWithParam<WriteCase> {};

TEST_P(CommaTextWriting, GivesTheTextThatReadsBack) {
  const WriteCase& c = GetParam();
  EXPECT_EQ(commaText(c.entries), c.text);
  // The round trip compares against a copy, because the case's own list must stay the expected
  // input for commaText.
  Entries back = c.entries;
  // An empty last entry of a longer list is the one thing the text cannot keep.
  if (back.size() > 1 && back.back().empty()) back.pop_back();
  EXPECT_EQ(fromCommaText(c.text), back);
}

// Entries with blanks, commas, quotes or control characters come out quoted, with inner quotes
// doubled. Empty entries write as nothing. A single empty entry is told apart from an empty list
// only because it is written as two quotes.
const WriteCase kWriteCases[] = {
    {"EmptyList", {}, ""},
    {"OneEmptyEntry", {""}, "\"\""},
    {"Plain", {"C:\\bands\\tm1.bmp", "b.bmp"}, "C:\\bands\\tm1.bmp,b.bmp"},
    {"BlankIsQuoted",
     {"C:\\bands\\tm1.bmp", "C:\\scene 2\\tm2.bmp"},
     "C:\\bands\\tm1.bmp,\"C:\\scene 2\\tm2.bmp\""},
    {"CommaAndQuoteAreQuoted", {"a,b", "say \"x\""}, "\"a,b\",\"say \"\"x\"\"\""},
    {"ControlCharacterIsQuoted", {"a\tb"}, "\"a\tb\""},
    {"EmptyEntriesWriteAsNothing", {"a", "", "b"}, "a,,b"},
    {"EmptyLastEntryIsLost", {"a", ""}, "a,"},
    {"Utf8Unquoted", {"/b\xc3\xa4nder/x.bmp"}, "/b\xc3\xa4nder/x.bmp"},
    {"NotUtf8KeptAsBytes", {"/b\xe4nder/x.bmp", "/\xff \x80"}, "/b\xe4nder/x.bmp,\"/\xff \x80\""},
};

INSTANTIATE_TEST_SUITE_P(Lists, CommaTextWriting, testing::ValuesIn(kWriteCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vandrel
