#include "core/engine/DateMask.h"

#include "core/engine/Locale.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

namespace karvel {
namespace {

TEST(DateMask, CodesAndLiterals)
{
    const std::tm when = test::LocalMoment(2005, 12, 8, 5, 4, 9);
    const struct
    {
        const char* mask;
        const char* expected;
    } cases[] = {
        {"dd-mm-yyyy", "08-12-2005"},
        {"yyyy-mm", "2005-12"},
        {"d.m.yy", "8.12.05"},
        {"hhmmss", "050409"}, // the window strips the colons of "hh:mm:ss"
        {"hmss", "5409"},
        {"h-m-s", "5-12-9"}, // "m" not right after an hour code is the month
        {"mmm yyyy", "Dec 2005"},
        {"mmmm", "December"},
        {"ddd", "088"},
        {"yyy", "05y"},
        {"y", "y"},
        {"Backup yyyy", "Backup 2005"},
        {"YYYY DD", "YYYY DD"},
        {"Long Date", "12/08/2005"},
        {"long time", "05:04:09 AM"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatDateMask(when, c.mask), c.expected) << c.mask;
}

TEST(DateMask, AfternoonHoursOnTheTwentyFourHourClock)
{
    EXPECT_EQ(FormatDateMask(test::LocalMoment(1979, 2, 3, 17, 30, 0), "hh-yyyy-mmm"), "17-1979-Feb");
}

TEST(Locale, DigitGroupingOfTheUsersLocale)
{
    EXPECT_EQ(GroupDigits(0), "0");
    EXPECT_EQ(GroupDigits(999), "999");
    EXPECT_EQ(GroupDigits(1234), "1,234");
    EXPECT_EQ(GroupDigits(1234567), "1,234,567");
    EXPECT_EQ(GroupDigits(-1234), "-1,234");
    EXPECT_EQ(GroupDigits(INT64_MIN), "-9,223,372,036,854,775,808");
}

} // namespace
} // namespace karvel
