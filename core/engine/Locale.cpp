#include "core/engine/Locale.h"

#include <algorithm>
#include <climits>
#include <clocale>
#include <langinfo.h>
#include <memory>
#include <mutex>
#include <unicode/datefmt.h>
#include <unicode/dtfmtsym.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <vector>

namespace karvel {
namespace {

// ICU's date texts for one locale. Built once per locale: making a formatter is slow, and a
// date run names a bin for every item.
struct IcuDates
{
    std::string localeName; // the process locale's LC_TIME name they were built for
    std::unique_ptr<icu::DateFormat> longDate;
    std::vector<std::string> months, shortMonths, standAloneMonths, shortStandAloneMonths;
};

std::mutex g_icuMutex;

std::vector<std::string> Names(const icu::DateFormatSymbols& symbols, icu::DateFormatSymbols::DtContextType context,
                               icu::DateFormatSymbols::DtWidthType width)
{
    std::int32_t count = 0;
    const icu::UnicodeString* names = symbols.getMonths(count, context, width);
    std::vector<std::string> out(12);
    for (std::int32_t i = 0; names && i < count && i < 12; ++i) {
        icu::UnicodeString name = names[i];
        name.trim().toUTF8String(out[static_cast<std::size_t>(i)]); // glibc's Japanese has " 1月"
    }
    return out;
}

IcuDates BuildDates(const std::string& localeName)
{
    // "ru_RU.UTF-8" becomes ICU's "ru_RU"; the C locale is ICU's "en_US_POSIX".
    const bool posix = localeName == "C" || localeName == "POSIX" || localeName.rfind("C.", 0) == 0;
    const icu::Locale locale = icu::Locale::createCanonical(posix ? "en_US_POSIX" : localeName.c_str());
    IcuDates dates;
    dates.localeName = localeName;
    dates.longDate.reset(icu::DateFormat::createDateInstance(icu::DateFormat::kFull, locale));
    if (dates.longDate)
        dates.longDate->adoptTimeZone(icu::TimeZone::createTimeZone("Etc/UTC"));
    UErrorCode status = U_ZERO_ERROR;
    const icu::DateFormatSymbols symbols(locale, status);
    if (U_FAILURE(status)) {
        dates.months = dates.shortMonths = dates.standAloneMonths = dates.shortStandAloneMonths =
            std::vector<std::string>(12);
        return dates;
    }
    using Symbols = icu::DateFormatSymbols;
    dates.months = Names(symbols, Symbols::FORMAT, Symbols::WIDE);
    dates.shortMonths = Names(symbols, Symbols::FORMAT, Symbols::ABBREVIATED);
    dates.standAloneMonths = Names(symbols, Symbols::STANDALONE, Symbols::WIDE);
    dates.shortStandAloneMonths = Names(symbols, Symbols::STANDALONE, Symbols::ABBREVIATED);
    return dates;
}

// Follows the process locale, which a program may change after start; called under g_icuMutex.
const IcuDates& DatesOfUsersLocale()
{
    static IcuDates dates;
    const char* current = std::setlocale(LC_TIME, nullptr);
    const std::string name = current ? current : "C";
    if (!dates.longDate || dates.localeName != name)
        dates = BuildDates(name);
    return dates;
}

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

std::string MonthName(int month, bool abbreviated, bool withDay)
{
    if (month < 1 || month > 12)
        return {};
    std::lock_guard lock(g_icuMutex);
    const IcuDates& dates = DatesOfUsersLocale();
    const auto& names = withDay ? (abbreviated ? dates.shortMonths : dates.months)
                                : (abbreviated ? dates.shortStandAloneMonths : dates.standAloneMonths);
    return names[static_cast<std::size_t>(month - 1)];
}

std::string FormatLongDate(const std::tm& local)
{
    std::lock_guard lock(g_icuMutex);
    const IcuDates& dates = DatesOfUsersLocale();
    if (!dates.longDate)
        return {};
    // The fields of the local time, read as if in UTC by a formatter set to UTC: no second
    // conversion, whatever the time zone.
    std::tm copy = local;
    const UDate when = static_cast<UDate>(::timegm(&copy)) * 1000.0;
    icu::UnicodeString text;
    dates.longDate->format(when, text);
    std::string out;
    text.trim().toUTF8String(out);
    for (char& c : out) {
        if (c == '/')
            c = '-';
    }
    return out;
}

std::string FormatLongTime(const std::tm& local)
{
    return FormatWith(nl_langinfo(T_FMT), local);
}

} // namespace karvel
