#pragma once

// Taken dates in files made of QuickTime / ISO base media boxes: movies (MP4, MOV, 3GP, M4V),
// HEIF, HEIC and AVIF images, and Canon's CR3 raw files.

#include "core/engine/MetadataBytes.h"
#include "core/engine/WallClock.h"

#include <optional>

namespace karvel {

// True for the first bytes of a box file: an "ftyp" box, or one of the boxes that old
// QuickTime movies start with.
bool LooksLikeBoxFile(const std::uint8_t* head, std::size_t size);

// In a movie: QuickTime's "com.apple.quicktime.creationdate" (the wall clock where it was
// taken), else the movie header's creation time on the local clock. In a still image: the
// EXIF block of the HEIF item or of the CR3 metadata box.
std::optional<WallClock> ReadBoxFileTakenDate(ByteSource& file);

} // namespace karvel
