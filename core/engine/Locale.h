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

// month: 1 to 12.
std::string MonthName(int month, bool abbreviated);

// The locale's date format (D_FMT) and time format (T_FMT), applied to a local time.
std::string FormatLongDate(const std::tm& local);
std::string FormatLongTime(const std::tm& local);

} // namespace karvel
