/*
 * Reads the date a photo was taken from a TIFF structure that a ByteSource presents from its
 * byte-order mark on. ReadExifTakenDate checks the header with LooksLikeTiff, takes the byte order
 * from its first byte and the first directory's offset from byte 4. TiffStructure then reads that
 * directory and, if it holds an EXIF pointer, the one directory it points to. Each read yields a
 * DirectoryDates, and the caller picks among the four possible dates.
 */
#include "core/engine/ExifReader.h"

#include <array>
#include <string_view>

namespace karvel {
namespace {

constexpr std::uint16_t kTagExifDirectory = 0x8769;
constexpr std::uint16_t kTagDateTimeOriginal = 0x9003;
constexpr std::uint16_t kTagDateTimeDigitized = 0x9004;
constexpr std::uint16_t kTypeAscii = 2;
constexpr std::uint16_t kTypeLong = 4;
constexpr std::uint16_t kTypeIfd = 13;
// Real directories hold a few dozen entries; more is damage, and reading stops there.
constexpr std::uint16_t kMaxEntries = 1024;
constexpr std::size_t kEntrySize = 12;

// What one directory gave; a field stays empty when its tag is absent.
struct DirectoryDates
{
    std::optional<WallClock> original;
    std::optional<WallClock> digitized;
    std::optional<std::uint32_t> exifDirectory;
};

class TiffStructure
{
public:
    TiffStructure(ByteSource& bytes, bool bigEndian) : m_bytes(bytes), m_bigEndian(bigEndian) {}

    // A directory is a 2-byte entry count, then 12-byte entries: tag at +0, type at +2, value
    // count at +4, value or offset at +8. For example, at offset 8, entry 2 starts at 8 + 2 + 24 =
    // 34. An unreadable count gives empty dates, and an unreadable entry ends the walk with what
    // was found before it.
    DirectoryDates ReadDirectory(std::uint32_t offset)
    {
        DirectoryDates dates;
        std::uint16_t count = 0;
        if (!m_bytes.ReadU16(offset, m_bigEndian, count))
            return dates;
        if (count > kMaxEntries)
            count = kMaxEntries;
        for (std::uint16_t i = 0; i < count; ++i) {
            // Computed in 64 bits, so that an offset near the 32-bit limit plus its entries does
            // not wrap.
            const std::uint64_t entry = std::uint64_t{offset} + 2 + std::uint64_t{i} * kEntrySize;
            std::uint16_t tag = 0;
            std::uint16_t type = 0;
            std::uint32_t valueCount = 0;
            if (!m_bytes.ReadU16(entry, m_bigEndian, tag) || !m_bytes.ReadU16(entry + 2, m_bigEndian, type) ||
                !m_bytes.ReadU32(entry + 4, m_bigEndian, valueCount))
                break;
            if (tag == kTagExifDirectory && (type == kTypeLong || type == kTypeIfd) && valueCount == 1) {
                std::uint32_t pointer = 0;
                if (m_bytes.ReadU32(entry + 8, m_bigEndian, pointer))
                    dates.exifDirectory = pointer;
            } else if ((tag == kTagDateTimeOriginal || tag == kTagDateTimeDigitized) && type == kTypeAscii) {
                // A later entry with the same tag replaces the earlier result, even with an empty
                // one.
                auto& slot = tag == kTagDateTimeOriginal ? dates.original : dates.digitized;
                slot = ReadDate(entry + 8, valueCount);
            }
        }
        return dates;
    }

private:
    // An ASCII value of up to four bytes sits in the entry itself, a longer one at an offset.
    std::optional<WallClock> ReadDate(std::uint64_t valueField, std::uint32_t count)
    {
        std::array<char, 32> text{};
        // Capped at the buffer: a count of 20 reads 20 bytes, a count of 100 reads 32.
        const std::size_t length = count < text.size() ? count : text.size();
        // Fewer than 19 characters cannot hold "YYYY:MM:DD HH:MM:SS".
        if (length < 19)
            return std::nullopt;
        std::uint32_t offset = 0;
        // Because length is at least 19, the value field is always read as an offset from the
        // start of the ByteSource.
        if (!m_bytes.ReadU32(valueField, m_bigEndian, offset) || !m_bytes.Read(offset, text.data(), length))
            return std::nullopt;
        return ParseExifDateTime(std::string_view(text.data(), length));
    }

    ByteSource& m_bytes;
    bool m_bigEndian;
};

} // namespace

// Under 4 bytes is never TIFF; "MM" must be followed by 0x002A, while "II" accepts any of the
// listed two-byte marks.
bool LooksLikeTiff(const std::uint8_t* head, std::size_t size)
{
    if (size < 4)
        return false;
    if (head[0] == 'M' && head[1] == 'M')
        return head[2] == 0 && head[3] == 0x2A;
    if (head[0] != 'I' || head[1] != 'I')
        return false;
    const std::string_view magic(reinterpret_cast<const char*>(head + 2), 2);
    return magic == std::string_view("\x2A\0", 2) || magic == "RO" || magic == "RS" ||
           magic == std::string_view("U\0", 2);
}

std::optional<WallClock> ReadExifTakenDate(ByteSource& tiff)
{
    std::uint8_t head[8];
    if (!tiff.Read(0, head, sizeof head) || !LooksLikeTiff(head, sizeof head))
        return std::nullopt;
    // LooksLikeTiff has passed, so the first byte is either 'M' or 'I'.
    const bool bigEndian = head[0] == 'M';
    std::uint32_t first = 0;
    if (!tiff.ReadU32(4, bigEndian, first))
        return std::nullopt;

    TiffStructure structure(tiff, bigEndian);
    const DirectoryDates firstDates = structure.ReadDirectory(first);
    DirectoryDates exif;
    // Only the one pointer from the first directory is followed: no chain of pointers can loop.
    if (firstDates.exifDirectory && *firstDates.exifDirectory != first)
        exif = structure.ReadDirectory(*firstDates.exifDirectory);
    // EXIF original first, then first-directory original, then EXIF digitized, then
    // first-directory digitized.
    if (exif.original)
        return exif.original;
    if (firstDates.original)
        return firstDates.original;
    return exif.digitized ? exif.digitized : firstDates.digitized;
}

} // namespace karvel
