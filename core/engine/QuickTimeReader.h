#pragma once

// Taken dates in files made of QuickTime / ISO base media boxes: movies (MP4, MOV, 3GP, M4V),
// HEIF, HEIC and AVIF images, and Canon's CR3 raw files.

#include "core/engine/MetadataBytes.h"
#include "core/engine/SieveJob.h"
#include "core/engine/WallClock.h"

#include <optional>

namespace karvel {

// True for the first bytes of a box file: an "ftyp" box, or one of the boxes that old
// QuickTime movies start with.
bool LooksLikeBoxFile(const std::uint8_t* head, std::size_t size);

struct BoxFileDate
{
    std::optional<WallClock> clock;
    bool countedFrom1970 = false; // the movie header's time, counted from 1970 instead of 1904
};

// In a movie: QuickTime's "com.apple.quicktime.creationdate" (the wall clock where it was
// taken, its offset written with it), else the movie header's creation time, counted in UTC
// (phones) or on the camera's local clock as the job says. In a still image: the EXIF block of
// the HEIF item or of the CR3 metadata box.
BoxFileDate ReadBoxFileTakenDate(ByteSource& file, VideoClock clock);

} // namespace karvel
