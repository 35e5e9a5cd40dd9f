#pragma once

// The taken date inside a TIFF structure: the EXIF block of a JPEG, PNG, WebP or HEIF file, a
// TIFF file itself and the raw files built on TIFF.

#include "core/engine/MetadataBytes.h"
#include "core/engine/WallClock.h"

#include <optional>

namespace karvel {

// tiff starts with the byte-order mark ("II" or "MM"). DateTimeOriginal, else
// DateTimeDigitized, from the EXIF directory, else from the first directory where a writer
// put them there. Any damage gives nothing.
std::optional<WallClock> ReadExifTakenDate(ByteSource& tiff);

// True for the first bytes of a TIFF structure: TIFF and BigTIFF-free raw variants
// ("IIRO"/"IIRS" of Olympus, "IIU" of Panasonic).
bool LooksLikeTiff(const std::uint8_t* head, std::size_t size);

} // namespace karvel
