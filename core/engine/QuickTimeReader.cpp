#include "core/engine/QuickTimeReader.h"

#include "core/engine/ExifReader.h"
#include "core/engine/ImageContainers.h"

#include <array>
#include <cstring>
#include <string_view>

namespace karvel {
namespace {

// Bounds on the walk: a real file has a few top-level boxes and a few dozen inside each.
constexpr int kMaxBoxes = 256;
constexpr std::uint32_t kMaxKeys = 256;
constexpr std::uint32_t kMaxItems = 4096;
constexpr std::string_view kCreationDateKey = "com.apple.quicktime.creationdate";
// The box that holds a CR3 file's TIFF directories.
constexpr std::array<std::uint8_t, 16> kCanonMetadataUuid = {0x85, 0xc0, 0xb6, 0x87, 0x82, 0x0f, 0x11, 0xe0,
                                                             0x81, 0x11, 0xf4, 0xce, 0x46, 0x2b, 0x6a, 0x48};

struct Box
{
    std::uint64_t start = 0;
    std::uint64_t size = 0;   // header included
    std::uint64_t header = 8; // 16 with a 64-bit size
    char type[4]{};

    std::uint64_t Body() const { return start + header; }
    std::uint64_t End() const { return start + size; }
    bool Is(const char* name) const { return std::memcmp(type, name, 4) == 0; }
};

// The box at `at`, which must end by `end`; a box that claims to run past it is cut there
// (a truncated file keeps what it has).
bool ReadBox(ByteSource& file, std::uint64_t at, std::uint64_t end, Box& box)
{
    std::uint32_t size32 = 0;
    if (at >= end || end - at < 8 || !file.ReadU32(at, true, size32) || !file.Read(at + 4, box.type, 4))
        return false;
    box.start = at;
    box.header = 8;
    box.size = size32;
    if (size32 == 1) {
        if (end - at < 16 || !file.ReadU64(at + 8, true, box.size))
            return false;
        box.header = 16;
    } else if (size32 == 0) { // runs to the end of its container
        box.size = end - at;
    }
    if (box.size < box.header)
        return false;
    if (box.size > end - at)
        box.size = end - at;
    return true;
}

// Calls visit(box) for each box in [begin, end) until it returns true.
template <typename Visit> bool ForEachBox(ByteSource& file, std::uint64_t begin, std::uint64_t end, Visit visit)
{
    Box box;
    std::uint64_t at = begin;
    for (int count = 0; count < kMaxBoxes && ReadBox(file, at, end, box); ++count) {
        if (visit(box))
            return true;
        at = box.End();
    }
    return false;
}

std::optional<Box> FindChild(ByteSource& file, std::uint64_t begin, std::uint64_t end, const char* type)
{
    std::optional<Box> found;
    ForEachBox(file, begin, end, [&](const Box& box) {
        if (box.Is(type))
            found = box;
        return found.has_value();
    });
    return found;
}

bool ReadSized(ByteSource& file, std::uint64_t at, unsigned size, std::uint64_t& value)
{
    value = 0;
    if (size == 0)
        return true;
    if (size == 4) {
        std::uint32_t v = 0;
        const bool ok = file.ReadU32(at, true, v);
        value = v;
        return ok;
    }
    return size == 8 && file.ReadU64(at, true, value);
}

// Seconds from 1904 to 1970: what a movie header counts before the Unix epoch.
constexpr std::uint64_t kSeconds1904To1970 = 2082844800;
// Past 2200 on any clock; also keeps the time inside time_t.
constexpr std::uint64_t kLatestHeaderTime = kSeconds1904To1970 + 7258118400ULL + 86400;

// The header's creation time. Some software counts it from 1970: a time that, counted from
// 1904, falls before 1970 (before any digital movie) is read from 1970. Zero means unset.
BoxFileDate HeaderTime(std::uint64_t seconds, VideoClock clock)
{
    BoxFileDate date;
    if (seconds == 0 || seconds > kLatestHeaderTime)
        return date;
    date.countedFrom1970 = seconds < kSeconds1904To1970;
    const std::uint64_t sinceEpoch = date.countedFrom1970 ? seconds : seconds - kSeconds1904To1970;
    date.clock = FromEpochSeconds(static_cast<std::int64_t>(sinceEpoch), clock == VideoClock::Utc);
    return date;
}

BoxFileDate ReadMovieHeader(ByteSource& file, const Box& mvhd, VideoClock clock)
{
    std::uint8_t version = 0;
    if (!file.ReadU8(mvhd.Body(), version))
        return {};
    std::uint64_t created = 0;
    if (version == 1) {
        if (!file.ReadU64(mvhd.Body() + 4, true, created))
            return {};
    } else {
        std::uint32_t created32 = 0;
        if (!file.ReadU32(mvhd.Body() + 4, true, created32))
            return {};
        created = created32;
    }
    return HeaderTime(created, clock);
}

// A QuickTime "meta" box has no version field; an ISO one has four bytes of it before its
// children. The handler box comes first in both.
std::uint64_t MetaChildren(ByteSource& file, const Box& meta)
{
    char type[4];
    if (file.Read(meta.Body() + 4, type, 4) && std::memcmp(type, "hdlr", 4) == 0)
        return meta.Body();
    return meta.Body() + 4;
}

// The 1-based index of the creation-date key, 0 when absent.
std::uint32_t CreationDateKeyIndex(ByteSource& file, const Box& keys)
{
    std::uint32_t count = 0;
    if (!file.ReadU32(keys.Body() + 4, true, count))
        return 0;
    std::uint64_t at = keys.Body() + 8;
    for (std::uint32_t index = 1; index <= count && index <= kMaxKeys; ++index) {
        std::uint32_t size = 0;
        if (!file.ReadU32(at, true, size) || size < 8 || at + size > keys.End())
            return 0;
        char name[kCreationDateKey.size()];
        if (size - 8 == kCreationDateKey.size() && file.Read(at + 8, name, sizeof name) &&
            std::string_view(name, sizeof name) == kCreationDateKey)
            return index;
        at += size;
    }
    return 0;
}

std::optional<WallClock> ReadCreationDateKey(ByteSource& file, const Box& meta)
{
    const std::uint64_t children = MetaChildren(file, meta);
    const auto keys = FindChild(file, children, meta.End(), "keys");
    const auto items = FindChild(file, children, meta.End(), "ilst");
    if (!keys || !items)
        return std::nullopt;
    const std::uint32_t index = CreationDateKeyIndex(file, *keys);
    if (index == 0)
        return std::nullopt;
    std::optional<WallClock> date;
    ForEachBox(file, items->Body(), items->End(), [&](const Box& item) {
        std::uint32_t itemIndex = 0;
        if (!file.ReadU32(item.start + 4, true, itemIndex) || itemIndex != index)
            return false;
        const auto data = FindChild(file, item.Body(), item.End(), "data");
        // After the header: the value's type (1 is UTF-8 text) and its locale.
        std::uint32_t valueType = 0;
        if (!data || !file.ReadU32(data->Body(), true, valueType) || valueType != 1 || data->size < data->header + 8)
            return true;
        std::array<char, 40> text{};
        const std::uint64_t length = data->size - data->header - 8;
        const std::size_t n = length < text.size() ? static_cast<std::size_t>(length) : text.size();
        if (file.Read(data->Body() + 8, text.data(), n))
            date = ParseIsoDateTime(std::string_view(text.data(), n));
        return true;
    });
    return date;
}

std::optional<WallClock> ReadCanonMetadata(ByteSource& file, const Box& uuid)
{
    std::array<std::uint8_t, 16> id{};
    if (!file.Read(uuid.Body(), id.data(), id.size()) || id != kCanonMetadataUuid)
        return std::nullopt;
    std::optional<WallClock> date;
    // CMT1 holds the first TIFF directory, CMT2 the EXIF one, each as a TIFF structure.
    ForEachBox(file, uuid.Body() + 16, uuid.End(), [&](const Box& box) {
        if (box.Is("CMT2") || box.Is("CMT1")) {
            ByteWindow tiff(file, box.Body(), box.size - box.header);
            if (auto found = ReadExifTakenDate(tiff); found && (!date || box.Is("CMT2")))
                date = found;
        }
        return false;
    });
    return date;
}

BoxFileDate ReadMovie(ByteSource& file, const Box& moov, VideoClock clock)
{
    std::optional<WallClock> exif;
    std::optional<WallClock> keyed;
    BoxFileDate header;
    auto visitMeta = [&](const Box& meta) {
        if (!keyed)
            keyed = ReadCreationDateKey(file, meta);
    };
    ForEachBox(file, moov.Body(), moov.End(), [&](const Box& box) {
        if (box.Is("mvhd")) {
            header = ReadMovieHeader(file, box, clock);
        } else if (box.Is("meta")) {
            visitMeta(box);
        } else if (box.Is("udta")) {
            if (const auto meta = FindChild(file, box.Body(), box.End(), "meta"))
                visitMeta(*meta);
        } else if (box.Is("uuid") && !exif) {
            exif = ReadCanonMetadata(file, box);
        }
        return false;
    });
    // The wall clocks written with the file come before the header's count of seconds.
    if (exif)
        return {exif, false};
    if (keyed)
        return {keyed, false};
    return header;
}

// The item ID of the first item of type "Exif" in an item information box, 0 when none.
std::uint32_t ExifItemId(ByteSource& file, const Box& iinf)
{
    std::uint8_t version = 0;
    if (!file.ReadU8(iinf.Body(), version))
        return 0;
    const std::uint64_t entries = iinf.Body() + 4 + (version == 0 ? 2 : 4);
    std::uint32_t id = 0;
    ForEachBox(file, entries, iinf.End(), [&](const Box& infe) {
        std::uint8_t infeVersion = 0;
        if (!infe.Is("infe") || !file.ReadU8(infe.Body(), infeVersion) || infeVersion < 2)
            return false;
        std::uint32_t itemId = 0;
        std::uint64_t at = infe.Body() + 4;
        if (infeVersion == 2) {
            std::uint16_t id16 = 0;
            if (!file.ReadU16(at, true, id16))
                return false;
            itemId = id16;
            at += 2;
        } else if (!file.ReadU32(at, true, itemId)) {
            return false;
        } else {
            at += 4;
        }
        char type[4];
        if (file.Read(at + 2, type, 4) && std::memcmp(type, "Exif", 4) == 0 && itemId != 0)
            id = itemId;
        return id != 0;
    });
    return id;
}

struct Extent
{
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

// Where the item's data lies in the file: its first extent, when the item is stored in the
// file itself (construction method 0).
std::optional<Extent> FindItemExtent(ByteSource& file, const Box& iloc, std::uint32_t wanted)
{
    std::uint8_t version = 0;
    std::uint8_t sizes[2];
    if (!file.ReadU8(iloc.Body(), version) || version > 2 || !file.Read(iloc.Body() + 4, sizes, 2))
        return std::nullopt;
    const unsigned offsetSize = sizes[0] >> 4;
    const unsigned lengthSize = sizes[0] & 0xF;
    const unsigned baseOffsetSize = sizes[1] >> 4;
    const unsigned indexSize = version == 0 ? 0 : sizes[1] & 0xF;
    std::uint64_t at = iloc.Body() + 6;
    std::uint32_t count = 0;
    if (version < 2) {
        std::uint16_t count16 = 0;
        if (!file.ReadU16(at, true, count16))
            return std::nullopt;
        count = count16;
        at += 2;
    } else {
        if (!file.ReadU32(at, true, count))
            return std::nullopt;
        at += 4;
    }
    for (std::uint32_t item = 0; item < count && item < kMaxItems && at < iloc.End(); ++item) {
        std::uint32_t itemId = 0;
        if (version < 2) {
            std::uint16_t id16 = 0;
            if (!file.ReadU16(at, true, id16))
                return std::nullopt;
            itemId = id16;
            at += 2;
        } else {
            if (!file.ReadU32(at, true, itemId))
                return std::nullopt;
            at += 4;
        }
        std::uint16_t method = 0;
        if (version >= 1) {
            if (!file.ReadU16(at, true, method))
                return std::nullopt;
            method &= 0xF;
            at += 2;
        }
        at += 2; // data reference index
        std::uint64_t baseOffset = 0;
        std::uint16_t extents = 0;
        if (!ReadSized(file, at, baseOffsetSize, baseOffset) || !file.ReadU16(at + baseOffsetSize, true, extents))
            return std::nullopt;
        at += baseOffsetSize + 2u;
        const std::uint64_t extentSize = std::uint64_t{indexSize} + offsetSize + lengthSize;
        if (itemId == wanted) {
            Extent extent;
            if (method != 0 || extents == 0 || !ReadSized(file, at + indexSize, offsetSize, extent.offset) ||
                !ReadSized(file, at + indexSize + offsetSize, lengthSize, extent.length))
                return std::nullopt;
            extent.offset += baseOffset;
            return extent;
        }
        at += extentSize * extents;
    }
    return std::nullopt;
}

std::optional<WallClock> ReadHeifItem(ByteSource& file, const Box& meta)
{
    const std::uint64_t children = meta.Body() + 4; // version and flags
    const auto iinf = FindChild(file, children, meta.End(), "iinf");
    const auto iloc = FindChild(file, children, meta.End(), "iloc");
    if (!iinf || !iloc)
        return std::nullopt;
    const std::uint32_t id = ExifItemId(file, *iinf);
    if (id == 0)
        return std::nullopt;
    const auto extent = FindItemExtent(file, *iloc, id);
    if (!extent || extent->offset > file.Size())
        return std::nullopt;
    // A length of 0 means "to the end of the file".
    const std::uint64_t length = extent->length != 0 ? extent->length : file.Size() - extent->offset;
    // The item starts with the distance from its fifth byte to the TIFF header.
    std::uint32_t skip = 0;
    if (length < 4 || !file.ReadU32(extent->offset, true, skip) || skip > length - 4)
        return std::nullopt;
    return ReadExifPayload(file, extent->offset + 4 + skip, length - 4 - skip);
}

} // namespace

bool LooksLikeBoxFile(const std::uint8_t* head, std::size_t size)
{
    if (size < 8)
        return false;
    for (const char* type : {"ftyp", "moov", "mdat", "wide", "free", "skip", "pnot"}) {
        if (std::memcmp(head + 4, type, 4) == 0)
            return true;
    }
    return false;
}

BoxFileDate ReadBoxFileTakenDate(ByteSource& file, VideoClock clock)
{
    BoxFileDate date;
    // Only box headers are read on the way: a movie's media data is stepped over, never read.
    ForEachBox(file, 0, file.Size(), [&](const Box& box) {
        if (box.Is("moov"))
            date = ReadMovie(file, box, clock);
        else if (box.Is("meta"))
            date = {ReadHeifItem(file, box), false};
        return date.clock.has_value();
    });
    return date;
}

} // namespace karvel
