/*
 * Tests how a mask of date codes and literal text becomes a bin name, how a folder name is matched
 * back against a mask, and how numbers are grouped. Cases use a fixed local moment. The tests that
 * depend on locale switch the process locale with LocaleScope for each case.
 */
#include "core/engine/DateMask.h"

#include "core/engine/DateBinName.h"
#include "core/engine/Locale.h"
#include "tests/support/TempDir.h"

#include <clocale>
#include <gtest/gtest.h>

namespace karvel {
namespace {

TEST(DateMask, CodesAndLiterals)
{
    // Thursday, 8 December 2005, 05:04:09.
    const std::tm when = test::LocalMoment(2005, 12, 8, 5, 4, 9);
    // Codes are read as greedy runs. "ddd" is "dd" then "d", giving "08" and "8". "yyy" is "yy"
    // then a lone "y", which stays literal. Upper-case letters are literal, and the named formats
    // match without regard to case.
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
        {"Long Date", "Thursday, December 8, 2005"},
        {"long time", "05:04:09 AM"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatDateMask(when, c.mask), c.expected) << c.mask;
}

// 17:30 stays 17, with no AM/PM marker.
TEST(DateMask, AfternoonHoursOnTheTwentyFourHourClock)
{
    EXPECT_EQ(FormatDateMask(test::LocalMoment(1979, 2, 3, 17, 30, 0), "hh-yyyy-mmm"), "17-1979-Feb");
}

// Switches the process locale for one scope, as the user's environment would set it.
class LocaleScope
{
public:
    // setlocale's returned string may be overwritten by the next call, so the old name is copied
    // before switching. A missing locale returns null and leaves the locale unchanged.
    explicit LocaleScope(const char* name) : m_saved(std::setlocale(LC_ALL, nullptr))
    {
        m_active = std::setlocale(LC_ALL, name) != nullptr;
    }
    ~LocaleScope() { std::setlocale(LC_ALL, m_saved.c_str()); }
    bool Active() const { return m_active; }

private:
    std::string m_saved;
    bool m_active = false;
};

// Every case also checks that the bin name holds no '/', since it becomes a directory name.
TEST(DateMask, LongDateAndMonthNamesInTheUsersLocale)
{
    const std::tm feb = test::LocalMoment(2004, 2, 3, 10, 0, 0);
    const std::tm dec = test::LocalMoment(2004, 12, 3, 10, 0, 0);
    const std::tm jan = test::LocalMoment(2004, 1, 3, 10, 0, 0);
    const struct
    {
        const char* locale;
        const std::tm& when;
        const char* mask;
        const char* expected;
    } cases[] = {
        {"C", feb, "Long Date", "Tuesday, February 3, 2004"},
        {"en_US.UTF-8", feb, "Long Date", "Tuesday, February 3, 2004"},
        {"en_US.UTF-8", feb, "mmmm yyyy", "February 2004"},
        {"fr_FR.UTF-8", feb, "Long Date", "mardi 3 février 2004"},
        {"fr_FR.UTF-8", feb, "d mmmm yyyy", "3 février 2004"},
        {"ru_RU.UTF-8", dec, "Long Date", "пятница, 3 декабря 2004\u202Fг."},
        {"ru_RU.UTF-8", dec, "mmmm yyyy", "декабрь 2004"},
        {"ru_RU.UTF-8", dec, "d mmmm yyyy", "3 декабря 2004"},
        {"ja_JP.UTF-8", jan, "Long Date", "2004年1月3日土曜日"},
        {"ja_JP.UTF-8", jan, "mmm", "1月"},
    };
    for (const auto& c : cases) {
        LocaleScope scope(c.locale);
        // ASSERT stops the test at the first missing locale rather than comparing against the
        // wrong language.
        ASSERT_TRUE(scope.Active()) << c.locale << " is not installed (scripts/install-deps.sh makes it)";
        const std::string bin = FormatDateMask(c.when, c.mask);
        EXPECT_EQ(bin, c.expected) << c.locale << " " << c.mask;
        EXPECT_EQ(bin.find('/'), std::string::npos) << c.locale;
    }
}

TEST(Locale, DigitGroupingOfTheUsersLocale)
{
    EXPECT_EQ(GroupDigits(0), "0");
    EXPECT_EQ(GroupDigits(999), "999");
    EXPECT_EQ(GroupDigits(1234), "1,234");
    EXPECT_EQ(GroupDigits(1234567), "1,234,567");
    EXPECT_EQ(GroupDigits(-1234), "-1,234");
    // INT64_MIN is the one value whose negation does not fit in int64.
    EXPECT_EQ(GroupDigits(INT64_MIN), "-9,223,372,036,854,775,808");
}

// A folder is told for a date bin by its name alone: what the mask can give for some date.
TEST(DateMask, NamesAMaskCouldGive)
{
    const struct
    {
        const char* mask;
        const char* name;
        bool could;
    } cases[] = {
        {"yyyy-mm", "2020-09", true},
        {"yyyy-mm", "2020-9", false},
        {"yyyy-mm", "2020-13", false},
        {"yyyy-mm", "Photos", false},
        {"yyyy-mm", "2020-09 x", false},
        {"dd-mm-yyyy", "31-12-1999", true},
        {"dd-mm-yyyy", "32-12-1999", false},
        {"d.m.yy", "8.12.05", true},
        {"d.m.yy", "18.1.05", true},
        {"hmss", "5409", true},
        {"hhmmss", "240000", false},
        {"mmm yyyy", "Dec 2005", true},
        {"mmm yyyy", "Dez 2005", false},
        {"mmmm", "December", true},
        {"Backup yyyy", "Backup 2005", true},
        {"Backup yyyy", "backup 2005", false},
        {"yyy", "05y", true},
        {"Long Date", "Tuesday, February 3, 2004", true},
        {"Long Date", "2021 trip", false},
        {"yyyy-mm", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CouldBeDateBin(c.mask, c.name), c.could) << c.mask << " / " << c.name;
}

} // namespace
} // namespace karvel
