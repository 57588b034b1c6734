/*
 * Checks LongTimeFormat, which builds a clock-time formatter from a locale-style pattern and AM
 * and PM designators, and formats hours, minutes and seconds. The table cases pin down 24- and
 * 12-hour clocks, leading zeros, where the designator goes, the fallback when designators are
 * empty, separators and dropped fractions. A last test builds the format straight from two Qt
 * locales.
 */
#include "platform/time_format.h"

#include <gtest/gtest.h>

namespace vandrel::platform {
namespace {

struct TimeCase {
  const char* name;
  const char* pattern;
  // Empty designators stand for a locale that supplies none.
  const char* am;
  const char* pm;
  QTime time;
  const char* expected;
};

class LongTimeFormatTest : public testing::TestWithParam<TimeCase> {};

TEST_P(LongTimeFormatTest, FormatsAsTheLocaleSays) {
  const TimeCase& c = GetParam();
  const LongTimeFormat f = LongTimeFormat::fromPattern(
      QString::fromUtf8(c.pattern), QString::fromUtf8(c.am), QString::fromUtf8(c.pm));
  EXPECT_EQ(f.format(c.time).toStdString(), c.expected);
}

// The time-zone letter t and the zzz milliseconds are dropped; h gives 12 at both midnight and
// noon; a pattern with no separator gets colons; a quoted literal serves as the separator;
// lowercase `a` with no designators falls back to lowercase am and pm.
const TimeCase kTimeCases[] = {
    {"TwentyFourHourLeadingZero", "HH:mm:ss t", "AM", "PM", QTime(14, 5, 9), "14:05:09"},
    {"TwentyFourHourMorning", "HH:mm:ss", "", "", QTime(7, 0, 0), "07:00:00"},
    {"TwentyFourHourNoLeadingZero", "H:mm:ss", "", "", QTime(7, 3, 4), "7:03:04"},
    {"TwelveHourAfternoon", "h:mm:ss AP t", "AM", "PM", QTime(14, 5, 9), "2:05:09 PM"},
    {"TwelveHourMidnightIsTwelve", "h:mm:ss AP", "AM", "PM", QTime(0, 1, 2), "12:01:02 AM"},
    {"TwelveHourNoonIsPm", "h:mm:ss AP", "AM", "PM", QTime(12, 0, 0), "12:00:00 PM"},
    {"TwelveHourLeadingZero", "hh:mm:ss ap", "am", "pm", QTime(9, 8, 7), "09:08:07 am"},
    {"DesignatorFirst", "AP h:mm:ss", "AM", "PM", QTime(23, 59, 58), "PM 11:59:58"},
    {"MissingDesignatorsFallBack", "h:mm:ss a", "", "", QTime(13, 0, 0), "1:00:00 pm"},
    {"OtherSeparator", "HH.mm.ss", "", "", QTime(8, 9, 10), "08.09.10"},
    {"QuotedSeparator", "HH'h'mm'h'ss", "", "", QTime(8, 9, 10), "08h09h10"},
    {"NoSeparatorGivesColon", "HHmmss", "", "", QTime(8, 9, 10), "08:09:10"},
    {"FractionsDropped", "HH:mm:ss.zzz", "", "", QTime(8, 9, 10, 999), "08:09:10"},
};

INSTANTIATE_TEST_SUITE_P(Patterns, LongTimeFormatTest, testing::ValuesIn(kTimeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Germany's long time format runs on a 24-hour clock and the United States' on a 12-hour clock
// with PM, and the formatter follows each.
TEST(LongTimeFormatFromLocale, FollowsTheLocalesClock) {
  EXPECT_EQ(LongTimeFormat::fromLocale(QLocale(QLocale::German, QLocale::Germany))
                .format(QTime(14, 5, 9)),
            QStringLiteral("14:05:09"));
  EXPECT_EQ(LongTimeFormat::fromLocale(QLocale(QLocale::English, QLocale::UnitedStates))
                .format(QTime(14, 5, 9)),
            QStringLiteral("2:05:09 PM"));
}

}  // namespace
}  // namespace vandrel::platform
