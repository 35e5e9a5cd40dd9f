/*
 * Turns EXIF and ISO date-time text, and epoch seconds, into WallClock values. Every result passes
 * through Checked, which refuses a year outside kFirstTakenYear–kLastTakenYear, a month or day
 * that cannot exist, and an hour, minute or second out of range. Parse reads fixed offsets in the
 * first 19 characters, and the two text parsers differ only in the separators they accept.
 */
#include "core/engine/WallClock.h"

#include <cstddef>

namespace karvel {
namespace {

bool IsLeapYear(int year)
{
    // 1900 is not a leap year (divisible by 100), but 2000 is (divisible by 400).
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int DaysInMonth(int year, int month)
{
    constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month must already be 1–12. Checked ensures this by testing the month before it calls
    // here.
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

std::optional<WallClock> Checked(const WallClock& clock)
{
    // A second of 60 passes, to allow a leap second.
    if (clock.year < kFirstTakenYear || clock.year > kLastTakenYear || clock.month < 1 || clock.month > 12 ||
        clock.day < 1 || clock.day > DaysInMonth(clock.year, clock.month) || clock.hour > 23 || clock.minute > 59 ||
        clock.second > 60)
        return std::nullopt;
    return clock;
}

bool Digits(std::string_view text, std::size_t at, std::size_t count, int& value)
{
    // A field running past the end fails before any digit is read.
    if (at + count > text.size())
        return false;
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

// The shared layout: date at 0, separator at 4 and 7, date-time separator at 10, time at 11.
std::optional<WallClock> Parse(std::string_view text, std::string_view dateSeparators, std::string_view middles)
{
    WallClock clock;
    // The second date separator must match the first, so mixing ':' and '-' fails. Text after
    // offset 19 is never looked at.
    if (text.size() < 19 || dateSeparators.find(text[4]) == std::string_view::npos || text[7] != text[4] ||
        middles.find(text[10]) == std::string_view::npos || text[13] != ':' || text[16] != ':')
        return std::nullopt;
    if (!Digits(text, 0, 4, clock.year) || !Digits(text, 5, 2, clock.month) || !Digits(text, 8, 2, clock.day) ||
        !Digits(text, 11, 2, clock.hour) || !Digits(text, 14, 2, clock.minute) || !Digits(text, 17, 2, clock.second))
        return std::nullopt;
    return Checked(clock);
}

} // namespace

std::tm WallClock::ToTm() const
{
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // timegm only fills in the weekday and day of the year here: the fields are already valid.
    std::tm filled = tm;
    // Only the weekday and day of the year are taken from the call. Its return value and the other
    // fields it fills are dropped.
    timegm(&filled);
    tm.tm_wday = filled.tm_wday;
    tm.tm_yday = filled.tm_yday;
    // -1 leaves daylight saving time undecided.
    tm.tm_isdst = -1;
    return tm;
}

std::optional<WallClock> ParseExifDateTime(std::string_view text)
{
    return Parse(text, ":-", " T");
}

std::optional<WallClock> ParseIsoDateTime(std::string_view text)
{
    return Parse(text, "-", "T ");
}

std::optional<WallClock> FromEpochSeconds(std::int64_t seconds, bool countedInUtc)
{
    const auto moment = static_cast<std::time_t>(seconds);
    std::tm clock{};
    if ((countedInUtc ? localtime_r(&moment, &clock) : gmtime_r(&moment, &clock)) == nullptr)
        return std::nullopt;
    // A leap second of 60 from the C library is clamped to 59.
    return Checked({clock.tm_year + 1900, clock.tm_mon + 1, clock.tm_mday, clock.tm_hour, clock.tm_min,
                    clock.tm_sec > 59 ? 59 : clock.tm_sec});
}

} // namespace karvel
