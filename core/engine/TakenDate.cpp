/*
 * Reads up to 16 head bytes to tell a file's format, then sends the file to the matching reader.
 * Still images give only a wall clock. Box-based files also say whether their movie time counts
 * from 1970. The overload taking a folder and a name opens the file itself and turns any exception
 * into an empty reading. The date helpers always read with UTC as the video clock.
 */
#include "core/engine/TakenDate.h"

#include "core/engine/ExifReader.h"
#include "core/engine/ImageContainers.h"
#include "core/engine/QuickTimeReader.h"

#include <cstring>
#include <fcntl.h>

namespace karvel {
namespace {

TakenReading Still(std::optional<WallClock> clock)
{
    // media is true even when clock is empty: the format was recognised but held no date.
    return {true, clock, false};
}

} // namespace

TakenReading ReadTaken(ByteSource& file, VideoClock clock)
{
    std::uint8_t head[16]{};
    const std::size_t size = file.Size() < sizeof head ? static_cast<std::size_t>(file.Size()) : sizeof head;
    // A failed read, or fewer than 4 bytes, identifies no format, so media stays false.
    if (!file.Read(0, head, size) || size < 4)
        return {};
    if (head[0] == 0xFF && head[1] == 0xD8)
        return Still(ReadJpegTakenDate(file));
    if (LooksLikeTiff(head, size))
        return Still(ReadExifTakenDate(file));
    if (size >= 8 && std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) == 0)
        return Still(ReadPngTakenDate(file));
    if (size >= 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WEBP", 4) == 0)
        return Still(ReadWebpTakenDate(file));
    if (LooksLikeBoxFile(head, size)) {
        const BoxFileDate date = ReadBoxFileTakenDate(file, clock);
        return {true, date.clock, date.countedFrom1970};
    }
    return {};
}

TakenReading ReadTaken(int dir, const std::string& name, VideoClock clock)
{
    MetadataFile file(dir, name);
    if (!file.IsOpen())
        return {};
    // Nothing below throws but allocation; a file that cannot be read is a file without a date.
    try {
        return ReadTaken(file, clock);
    } catch (...) {
    }
    return {};
}

std::optional<WallClock> ReadTakenWallClock(ByteSource& file)
{
    return ReadTaken(file, VideoClock::Utc).clock;
}

std::optional<std::tm> ReadTakenDate(const std::string& path)
{
    // AT_FDCWD resolves path against the current directory, as a plain open would.
    return ReadTakenDate(AT_FDCWD, path);
}

std::optional<std::tm> ReadTakenDate(int dir, const std::string& name)
{
    if (const auto clock = ReadTaken(dir, name, VideoClock::Utc).clock)
        return clock->ToTm();
    return std::nullopt;
}

} // namespace karvel
