#pragma once

// A date and time as a clock on the wall showed it, with no zone: what a camera writes into a
// photo, and what a bin name is made from.

#include <cstdint>
#include <ctime>
#include <optional>
#include <string_view>

namespace karvel {

struct WallClock
{
    int year = 0;
    int month = 0; // 1 to 12
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;

    // Broken-down time with the weekday and day of the year filled in (no zone conversion).
    std::tm ToTm() const;
};

// Years outside this range are taken for damage, not for a date.
inline constexpr int kFirstTakenYear = 1900;
inline constexpr int kLastTakenYear = 2200;

// "YYYY:MM:DD HH:MM:SS" as EXIF writes it; "-" is accepted between the date's parts and "T"
// between date and time, as some writers use them. Anything after the seconds is ignored.
// Blanks, zeros, an impossible day or a year out of range give nothing.
std::optional<WallClock> ParseExifDateTime(std::string_view text);

// ISO 8601 as QuickTime's creation date carries it: "YYYY-MM-DDTHH:MM:SS" with optional
// fractions and zone. The wall clock is the one written, in the zone the file records.
std::optional<WallClock> ParseIsoDateTime(std::string_view text);

// Seconds since 1970-01-01 as a wall clock. Counted in UTC, they come out on the computer's
// local clock; counted on the wall clock where they were written, they are taken as they stand.
std::optional<WallClock> FromEpochSeconds(std::int64_t seconds, bool countedInUtc);

} // namespace karvel
