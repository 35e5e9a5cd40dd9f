#pragma once

// Finds the EXIF block inside the still-image containers that carry one as a segment or a
// chunk (JPEG, PNG, WebP) and reads its taken date.

#include "core/engine/MetadataBytes.h"
#include "core/engine/WallClock.h"

#include <optional>

namespace karvel {

std::optional<WallClock> ReadJpegTakenDate(ByteSource& file);
std::optional<WallClock> ReadPngTakenDate(ByteSource& file);
std::optional<WallClock> ReadWebpTakenDate(ByteSource& file);

// The EXIF payload of a chunk or an item: TIFF data, with or without the "Exif\0\0" that some
// writers put before it.
std::optional<WallClock> ReadExifPayload(ByteSource& file, std::uint64_t offset, std::uint64_t size);

} // namespace karvel
