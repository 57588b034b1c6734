#include "products/log_text.h"

#include <gtest/gtest.h>

#include <string>

namespace vandrel {
namespace {

struct PrintableCase {
  const char* name;
  std::string text, printable;
};

// In the last case, the cut sequence keeps its lead byte 0xE2, while its stray 0x82 falls in the
// C1 range and is escaped like a lone C1 byte.
const PrintableCase kCases[] = {
    {"PlainStaysAsItIs", "b3.bmp \\ (x)", "b3.bmp \\ (x)"},
    {"LineBreaksCannotStartALine", "b\nNN:NN:NN - Success\r.bmp\t",
     "b\\nNN:NN:NN - Success\\r.bmp\\t"},
    {"TerminalEscapeAndDel", "\x1b]0;title\x07\x1b[2J\x7f", "\\x1b]0;title\\x07\\x1b[2J\\x7f"},
    {"NulInside", std::string("a\0b", 3), "a\\x00b"},
    {"C1ControlInUtf8",
     "a\xc2\x9b"
     "2Jb\xc2\x85",
     "a\\u009b2Jb\\u0085"},
    {"LoneC1Byte",
     "a\x9b"
     "2J",
     "a\\x9b2J"},
    {"OtherUtf8Stays", "\xc3\xa4\xc2\xa0\xe2\x82\xac\xf0\x9f\x99\x82",
     "\xc3\xa4\xc2\xa0\xe2\x82\xac\xf0\x9f\x99\x82"},
    {"Latin1BytesStay", "caf\xe9 \xff", "caf\xe9 \xff"},
    {"CutSequenceAtTheEnd", "x\xe2\x82", "x\xe2\\x82"},
};

class Printable : public testing::TestWithParam<PrintableCase> {};

TEST_P(Printable, WritesOutControlCharactersOnly) {
  EXPECT_EQ(printableText(GetParam().text), GetParam().printable);
}

INSTANTIATE_TEST_SUITE_P(LogText, Printable, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vandrel
