#include "core/engine/TakenDate.h"

#include "core/engine/ExifReader.h"
#include "core/engine/ImageContainers.h"
#include "core/engine/QuickTimeReader.h"

#include <cstring>
#include <fcntl.h>

namespace karvel {

std::optional<WallClock> ReadTakenWallClock(ByteSource& file)
{
    std::uint8_t head[16]{};
    const std::size_t size = file.Size() < sizeof head ? static_cast<std::size_t>(file.Size()) : sizeof head;
    if (!file.Read(0, head, size) || size < 4)
        return std::nullopt;
    if (head[0] == 0xFF && head[1] == 0xD8)
        return ReadJpegTakenDate(file);
    if (LooksLikeTiff(head, size))
        return ReadExifTakenDate(file);
    if (size >= 8 && std::memcmp(head, "\x89PNG\r\n\x1a\n", 8) == 0)
        return ReadPngTakenDate(file);
    if (size >= 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WEBP", 4) == 0)
        return ReadWebpTakenDate(file);
    if (LooksLikeBoxFile(head, size))
        return ReadBoxFileTakenDate(file);
    return std::nullopt;
}

std::optional<std::tm> ReadTakenDate(const std::string& path)
{
    return ReadTakenDate(AT_FDCWD, path);
}

std::optional<std::tm> ReadTakenDate(int dir, const std::string& name)
{
    MetadataFile file(dir, name);
    if (!file.IsOpen())
        return std::nullopt;
    // Nothing below throws but allocation; a file that cannot be read is a file without a date.
    try {
        if (const auto clock = ReadTakenWallClock(file))
            return clock->ToTm();
    } catch (...) {
    }
    return std::nullopt;
}

} // namespace karvel
