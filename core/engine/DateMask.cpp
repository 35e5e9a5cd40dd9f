/*
 * Builds a bin name from a local time by walking the mask one run of equal characters at a time.
 * Each code takes as much of its run as it can use, and the rest of the run is read again at the
 * next position. The whole-mask "Long Time" and "Long Date" forms go to the locale's formatters
 * instead.
 */
#include "core/engine/DateMask.h"

#include "core/engine/Locale.h"
#include "core/engine/Utf8Case.h"

#include <cstdio>

namespace karvel {
namespace {

// 7 gives "07" or "7"; larger values are never cut short, so 2020 stays "2020".
std::string Number(int value, bool twoDigits)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, twoDigits ? "%02d" : "%d", value);
    return buffer;
}

std::size_t RunLength(const std::string& mask, std::size_t pos)
{
    std::size_t end = pos;
    while (end < mask.size() && mask[end] == mask[pos])
        ++end;
    return end - pos;
}

} // namespace

std::string FormatDateMask(const std::tm& local, const std::string& mask)
{
    const std::string whole = UpperCased(mask);
    if (whole == "LONG TIME")
        return FormatLongTime(local);
    if (whole == "LONG DATE")
        return FormatLongDate(local);

    // A month name beside a day takes the locale's form for that place ("3 декабря").
    const bool hasDay = mask.find('d') != std::string::npos;
    std::string out;
    bool afterHour = false;
    for (std::size_t pos = 0; pos < mask.size();) {
        const char code = mask[pos];
        const std::size_t run = RunLength(mask, pos);
        std::size_t used = 1;
        bool isHour = false;
        switch (code) {
        case 'h':
            used = run >= 2 ? 2 : 1;
            out += Number(local.tm_hour, used == 2);
            isHour = true;
            break;
        case 's':
            used = run >= 2 ? 2 : 1;
            out += Number(local.tm_sec, used == 2);
            break;
        case 'd':
            used = run >= 2 ? 2 : 1;
            out += Number(local.tm_mday, used == 2);
            break;
        case 'm':
            // At 13:05, "hhmm" gives "1305".
            if (afterHour && run <= 2) {
                used = run;
                out += Number(local.tm_min, used == 2);
            } else if (run >= 3) {
                used = run >= 4 ? 4 : 3;
                out += MonthName(local.tm_mon + 1, used == 3, hasDay);
            } else {
                used = run;
                out += Number(local.tm_mon + 1, used == 2);
            }
            break;
        case 'y':
            if (run >= 4) {
                used = 4;
                char buffer[16];
                // Year 999 gives "0999".
                std::snprintf(buffer, sizeof buffer, "%04d", local.tm_year + 1900);
                out += buffer;
            } else if (run >= 2) {
                used = 2;
                // 2020 gives "20" and 2005 gives "05".
                out += Number((local.tm_year + 1900) % 100, true);
            } else {
                out.push_back(code);
            }
            break;
        default:
            out.push_back(code);
            break;
        }
        afterHour = isHour;
        // What is left of a run is read again from here: "ddd" on the 7th gives "07" then "7",
        // that is "077".
        pos += used;
    }
    return out;
}

} // namespace karvel
