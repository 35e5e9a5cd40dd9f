#pragma once

// The date a photo or video was taken, read from the metadata inside the file: the EXIF dates
// of still images (JPEG, TIFF and the raw files built on it, PNG, WebP, HEIF/HEIC/AVIF, CR3)
// and the creation dates of QuickTime and MP4 movies. The file is only read, a few small
// pieces near its head or in its metadata boxes; a missing, zero, blank, unparsable or
// out-of-range value, damage of any kind and an unreadable file all give nothing.

#include "core/engine/MetadataBytes.h"
#include "core/engine/SieveJob.h"
#include "core/engine/WallClock.h"

#include <ctime>
#include <optional>
#include <string>

namespace karvel {

struct TakenReading
{
    bool media = false; // a photo or video by its first bytes, whether or not it holds a date
    std::optional<WallClock> clock;
    bool countedFrom1970 = false; // a movie header's time, read from 1970 instead of 1904
};

// The format is known from the first bytes, not from the name.
TakenReading ReadTaken(ByteSource& file, VideoClock clock);
// The file name directly inside the folder open as dir, never through a link.
TakenReading ReadTaken(int dir, const std::string& name, VideoClock clock);

// As a local broken-down time ready for a date mask: the wall clock where the item was taken
// (movie headers counted in UTC).
std::optional<std::tm> ReadTakenDate(const std::string& path);
std::optional<std::tm> ReadTakenDate(int dir, const std::string& name);
std::optional<WallClock> ReadTakenWallClock(ByteSource& file);

} // namespace karvel
