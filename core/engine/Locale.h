#pragma once

// Texts that follow the user's locale (the process locale, as set by setlocale): digit
// grouping, month names and the locale's own date and time formats.

#include <cstdint>
#include <ctime>
#include <string>

namespace karvel {

// The number with the locale's group separator between its groups ("###,##0": at least one
// digit). A locale without grouping gives plain digits.
std::string GroupDigits(std::int64_t value);

// month: 1 to 12. withDay: the form the locale uses beside a day number ("3 декабря");
// otherwise the form that stands alone ("декабрь").
std::string MonthName(int month, bool abbreviated, bool withDay);

// The locale's full date with weekday and month names ("Tuesday, February 3, 2004"), never
// holding a "/", so that it can name a directory.
std::string FormatLongDate(const std::tm& local);
// The locale's time format (T_FMT), applied to a local time.
std::string FormatLongTime(const std::tm& local);

} // namespace karvel
