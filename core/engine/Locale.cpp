#include "core/engine/Locale.h"

#include <algorithm>
#include <climits>
#include <clocale>
#include <langinfo.h>

namespace karvel {
namespace {

std::string FormatWith(const char* format, const std::tm& local)
{
    if (!format || !*format)
        return {};
    char buffer[256];
    // The format is the locale's own (nl_langinfo), never outside input.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    const std::size_t length = std::strftime(buffer, sizeof buffer, format, &local);
#pragma GCC diagnostic pop
    return std::string(buffer, length);
}

} // namespace

std::string GroupDigits(std::int64_t value)
{
    const bool negative = value < 0;
    // Through the unsigned type, so that the lowest value has a magnitude too.
    std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    std::string digits;
    do {
        digits.push_back(static_cast<char>('0' + magnitude % 10));
        magnitude /= 10;
    } while (magnitude != 0);

    const std::lconv* conventions = std::localeconv();
    const std::string separator = conventions && conventions->thousands_sep ? conventions->thousands_sep : "";
    const char* grouping = conventions ? conventions->grouping : nullptr;

    // digits is reversed: walk it from the units up, putting a separator after each group.
    std::string reversedSeparator(separator.rbegin(), separator.rend());
    std::string out;
    std::size_t inGroup = 0;
    int groupSize = (grouping && *grouping) ? *grouping : 0;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (!separator.empty() && groupSize > 0 && groupSize != CHAR_MAX &&
            inGroup == static_cast<std::size_t>(groupSize)) {
            out += reversedSeparator;
            inGroup = 0;
            if (grouping[1] != '\0')
                groupSize = *++grouping; // the last group size repeats
        }
        out.push_back(digits[i]);
        ++inGroup;
    }
    if (negative)
        out.push_back('-');
    std::reverse(out.begin(), out.end());
    return out;
}

std::string MonthName(int month, bool abbreviated)
{
    if (month < 1 || month > 12)
        return {};
    const nl_item first = abbreviated ? ABMON_1 : MON_1;
    const char* name = nl_langinfo(static_cast<nl_item>(first + month - 1));
    return name ? name : "";
}

std::string FormatLongDate(const std::tm& local)
{
    return FormatWith(nl_langinfo(D_FMT), local);
}

std::string FormatLongTime(const std::tm& local)
{
    return FormatWith(nl_langinfo(T_FMT), local);
}

} // namespace karvel
