// The level options as the settings store keeps them: what a text gives, and that a damaged
// part falls back to its default without disturbing the others.
#include <gtest/gtest.h>

#include <ostream>

#include "mainwin/levels_dialog.h"

namespace vandrel {
namespace {

// One parsed text and the option values it must give; name labels the test and is all PrintTo
// shows on failure.
struct Case {
  const char* name;
  const char* text;
  double stretch;
  std::optional<std::pair<double, double>> range;
  bool qa;
};

// Defaults are stretch 1, no range and qa off, and each key falls back on its own, so in
// EmptyRangeIgnored stretch=3 survives beside the rejected range. A range needs its first value
// below its second (500,500 and 900,100 fail) but may be negative. A stretch of 50 falls back
// while 0, 2.5 and 3 are kept.
const Case kCases[] = {
    {"Empty", "", 1, std::nullopt, false},
    {"Everything", "stretch=2.5;range=6000,18000;qa=1", 2.5, std::pair(6000.0, 18000.0), true},
    {"OrderFree", "qa=1;stretch=0", 0, std::nullopt, true},
    {"EmptyRangeIgnored", "stretch=3;range=500,500;qa=0", 3, std::nullopt, false},
    {"ReversedRangeIgnored", "range=900,100", 1, std::nullopt, false},
    {"StretchOfHalfIgnored", "stretch=50;qa=1", 1, std::nullopt, true},
    {"NegativeStretchIgnored", "stretch=-1", 1, std::nullopt, false},
    {"TrailingJunkIgnored", "stretch=2x;range=1,2,3;qa=yes", 1, std::nullopt, false},
    {"NotANumberIgnored", "stretch=nan;range=inf,1e400", 1, std::nullopt, false},
    {"NoEqualsSign", "stretch;range;qa", 1, std::nullopt, false},
    {"NegativeRange", "range=-200,4000", 1, std::pair(-200.0, 4000.0), false},
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class LevelOptionsText : public testing::TestWithParam<Case> {};

TEST_P(LevelOptionsText, GivesItsOptions) {
  const Case& c = GetParam();
  const LevelOptions options = parseLevelOptions(c.text);
  EXPECT_EQ(options.stretchPercent, c.stretch);
  EXPECT_EQ(options.range, c.range);
  EXPECT_EQ(options.qaMask, c.qa);
}

// Each case name becomes part of the test name, so names must stay letters and digits and be
// unique.
INSTANTIATE_TEST_SUITE_P(LevelOptions, LevelOptionsText, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Doubles are compared exactly, so the written text must carry 0.5 and 6123.25 without rounding.
TEST(LevelOptions, TextGivesBackWhatWasStored) {
  LevelOptions options;
  options.stretchPercent = 0.5;
  options.range = std::pair(6123.25, 17000.0);
  options.qaMask = true;
  const LevelOptions back = parseLevelOptions(levelOptionsText(options));
  EXPECT_EQ(back.stretchPercent, 0.5);
  EXPECT_EQ(back.range, options.range);
  EXPECT_TRUE(back.qaMask);
  EXPECT_EQ(parseLevelOptions(levelOptionsText(LevelOptions())).range, std::nullopt);
}

}  // namespace
}  // namespace vandrel
