#pragma once

// Telling a date bin by its name: whether a date mask could have produced a folder's name for
// some date and time. A folder's own modification time says nothing here: it changes as items
// arrive in it.

#include <string>

namespace karvel {

// True when FormatDateMask(t, mask) == name for some local date and time t (each field in its
// range; month names in the user's locale). For "Long Date" and "Long Time" the name must
// have the shape of the locale's format: the same runs of digits, letters and signs.
bool CouldBeDateBin(const std::string& mask, const std::string& name);

} // namespace karvel
