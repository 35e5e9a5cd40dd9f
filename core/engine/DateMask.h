#pragma once

// Formats a local date and time with a bin mask such as "dd-mm-yyyy".
//
// Codes (lower case only; every other character is copied as it stands):
//   h hh      hour, 24-hour clock, without / with leading zero
//   m mm      directly after h or hh: minute without / with leading zero; elsewhere the month
//   s ss      second without / with leading zero
//   d dd      day of the month without / with leading zero
//   mmm mmmm  month name, abbreviated / full, in the user's locale
//   yy yyyy   year, last two digits / four digits
// A mask that is, as a whole, "Long Time" or "Long Date" (in any case) gives the locale's
// time or date format. A run of letters longer than its longest code is read from the left
// ("ddd" is "dd" then "d").

#include <ctime>
#include <string>

namespace karvel {

std::string FormatDateMask(const std::tm& local, const std::string& mask);

} // namespace karvel
