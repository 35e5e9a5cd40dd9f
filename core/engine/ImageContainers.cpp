#include "core/engine/ImageContainers.h"

#include "core/engine/ExifReader.h"

#include <cstring>

namespace karvel {
namespace {

// Bounds on the walk over segments and chunks: real files have a handful before the image.
constexpr int kMaxJpegSegments = 64;
constexpr int kMaxChunks = 1024;

bool StartsWithExifMark(ByteSource& file, std::uint64_t offset)
{
    char mark[6];
    return file.Read(offset, mark, sizeof mark) && std::memcmp(mark, "Exif\0\0", 6) == 0;
}

} // namespace

std::optional<WallClock> ReadExifPayload(ByteSource& file, std::uint64_t offset, std::uint64_t size)
{
    if (size >= 6 && StartsWithExifMark(file, offset)) {
        offset += 6;
        size -= 6;
    }
    ByteWindow tiff(file, offset, size);
    return ReadExifTakenDate(tiff);
}

std::optional<WallClock> ReadJpegTakenDate(ByteSource& file)
{
    std::uint64_t at = 2; // after the start-of-image marker
    for (int segment = 0; segment < kMaxJpegSegments; ++segment) {
        std::uint8_t marker[2];
        if (!file.Read(at, marker, 2) || marker[0] != 0xFF)
            return std::nullopt;
        if (marker[1] == 0xFF) { // fill byte before a marker
            ++at;
            continue;
        }
        // Start of scan or end of image: the metadata segments all come before.
        if (marker[1] == 0xDA || marker[1] == 0xD9)
            return std::nullopt;
        if (marker[1] == 0x01 || (marker[1] >= 0xD0 && marker[1] <= 0xD8)) { // markers without length
            at += 2;
            continue;
        }
        std::uint16_t length = 0;
        if (!file.ReadU16(at + 2, true, length) || length < 2)
            return std::nullopt;
        // APP1 with the EXIF mark; an XMP APP1 has another and is passed over.
        if (marker[1] == 0xE1 && length >= 8 && StartsWithExifMark(file, at + 4)) {
            if (auto date = ReadExifPayload(file, at + 4, length - 2u))
                return date;
        }
        at += 2u + length;
    }
    return std::nullopt;
}

std::optional<WallClock> ReadPngTakenDate(ByteSource& file)
{
    std::uint64_t at = 8; // after the signature
    for (int chunk = 0; chunk < kMaxChunks; ++chunk) {
        std::uint32_t length = 0;
        char type[4];
        if (!file.ReadU32(at, true, length) || !file.Read(at + 4, type, 4))
            return std::nullopt;
        if (std::memcmp(type, "eXIf", 4) == 0)
            return ReadExifPayload(file, at + 8, length);
        if (std::memcmp(type, "IEND", 4) == 0)
            return std::nullopt;
        at += 12u + std::uint64_t{length}; // length, type, data, CRC
    }
    return std::nullopt;
}

std::optional<WallClock> ReadWebpTakenDate(ByteSource& file)
{
    std::uint64_t at = 12; // after "RIFF", the size and "WEBP"
    for (int chunk = 0; chunk < kMaxChunks; ++chunk) {
        char type[4];
        std::uint32_t length = 0;
        if (!file.Read(at, type, 4) || !file.ReadU32(at + 4, false, length))
            return std::nullopt;
        if (std::memcmp(type, "EXIF", 4) == 0)
            return ReadExifPayload(file, at + 8, length);
        at += 8u + std::uint64_t{length} + (length & 1u); // chunks are padded to an even size
    }
    return std::nullopt;
}

} // namespace karvel
