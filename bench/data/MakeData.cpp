// karvel-bench-data: makes a benchmark's source directory quickly and the same way each time.
//   karvel-bench-data files DIR COUNT SIZE      COUNT files of SIZE bytes
//   karvel-bench-data folders DIR COUNT FILES SIZE   COUNT folders of FILES files each
//   karvel-bench-data photos DIR COUNT TEMPLATE.jpg  COUNT copies of a JPEG without metadata,
//                                                   each with an EXIF block of its own
// Names begin with digits, letters of both cases and other characters in turn, so every letter
// bin and the catch-all receive items; modification times spread over 36 months. The photos'
// taken dates (DateTimeOriginal and DateTimeDigitized) spread over 36 other months, 2021 to
// 2023, so that no photo's taken date names the same bin as its modification date.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::string_view kFirstCharacters = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_-~(";
constexpr std::int64_t kMonthSeconds = 30LL * 24 * 3600;

std::vector<char> MakePattern()
{
    std::vector<char> pattern(std::size_t{1} << 20);
    std::uint64_t state = 0x9E3779B97F4A7C15ULL;
    for (char& c : pattern) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        c = static_cast<char>(state);
    }
    return pattern;
}

std::string ItemName(long index, const char* suffix)
{
    char name[64];
    std::snprintf(name, sizeof name, "%c%07ld%s", kFirstCharacters[index % kFirstCharacters.size()], index, suffix);
    return name;
}

timespec ModifiedTime(long index)
{
    static const std::time_t now = std::time(nullptr);
    return {now - (index % 36) * kMonthSeconds - 3600, 0};
}

void Put16(std::string& out, unsigned value)
{
    out += static_cast<char>(value >> 8);
    out += static_cast<char>(value);
}

void Put32(std::string& out, unsigned value)
{
    Put16(out, value >> 16);
    Put16(out, value & 0xFFFF);
}

// A big-endian TIFF structure: the first directory points to the EXIF directory, which holds
// DateTimeOriginal and DateTimeDigitized, both the same 20-byte text.
std::string ExifSegment(long index)
{
    char date[64];
    const long month = index % 36;
    std::snprintf(date, sizeof date, "%04ld:%02ld:%02ld %02ld:%02ld:%02ld", 2021 + month / 12, month % 12 + 1,
                  1 + index % 28, index % 24, index % 60, (index / 60) % 60);
    std::string tiff = "MM";
    Put16(tiff, 42);
    Put32(tiff, 8);
    Put16(tiff, 1); // the first directory at 8: one entry, the EXIF pointer
    Put16(tiff, 0x8769);
    Put16(tiff, 4);
    Put32(tiff, 1);
    Put32(tiff, 26);
    Put32(tiff, 0); // no next directory
    Put16(tiff, 2); // the EXIF directory at 26: two dates, their text at 56 and 76
    for (unsigned tag : {0x9003u, 0x9004u}) {
        Put16(tiff, tag);
        Put16(tiff, 2);
        Put32(tiff, 20);
        Put32(tiff, tag == 0x9003u ? 56 : 76);
    }
    Put32(tiff, 0);
    tiff.append(date, 20);
    tiff.append(date, 20);
    std::string segment = "\xFF\xE1";
    Put16(segment, static_cast<unsigned>(2 + 6 + tiff.size()));
    segment.append("Exif\0\0", 6);
    return segment + tiff;
}

bool WriteBytes(int directoryFd, const std::string& name, const std::string& bytes, timespec modified)
{
    const int fd = openat(directoryFd, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    bool ok = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    const timespec times[2] = {modified, modified};
    ok = ok && futimens(fd, times) == 0;
    return close(fd) == 0 && ok;
}

bool WriteFile(int directoryFd, const std::string& name, long long size, const std::vector<char>& pattern,
               timespec modified)
{
    const int fd = openat(directoryFd, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    bool ok = true;
    for (long long left = size; ok && left > 0;) {
        const std::size_t n =
            static_cast<std::size_t>(std::min<long long>(left, static_cast<long long>(pattern.size())));
        ok = write(fd, pattern.data(), n) == static_cast<ssize_t>(n);
        left -= static_cast<long long>(n);
    }
    const timespec times[2] = {modified, modified};
    ok = ok && futimens(fd, times) == 0;
    return close(fd) == 0 && ok;
}

int OpenMadeDirectory(int parentFd, const char* name)
{
    if (mkdirat(parentFd, name, 0755) != 0 && errno != EEXIST) {
        return -1;
    }
    return openat(parentFd, name, O_PATH | O_DIRECTORY | O_CLOEXEC);
}

bool SetDirectoryTime(int parentFd, const std::string& name, timespec modified)
{
    const timespec times[2] = {modified, modified};
    return utimensat(parentFd, name.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string_view kind = argc > 1 ? argv[1] : "";
    const bool folders = kind == "folders";
    const bool photos = kind == "photos";
    if (!(kind == "files" && argc == 5) && !(folders && argc == 6) && !(photos && argc == 5)) {
        std::fputs("usage: karvel-bench-data files DIR COUNT SIZE | folders DIR COUNT FILES SIZE |\n"
                   "       photos DIR COUNT TEMPLATE.jpg\n",
                   stderr);
        return 2;
    }
    std::string picture;
    if (photos) {
        std::ifstream in(argv[4], std::ios::binary);
        picture.assign(std::istreambuf_iterator<char>(in), {});
        if (picture.size() < 4 || picture.compare(0, 2, "\xFF\xD8") != 0) {
            std::fprintf(stderr, "%s: not a JPEG\n", argv[4]);
            return 2;
        }
    }
    const long count = std::atol(argv[3]);
    const long filesEach = folders ? std::atol(argv[4]) : 0;
    const long long size = photos ? 0 : std::atoll(argv[folders ? 5 : 4]);
    const std::vector<char> pattern = MakePattern();

    const int rootFd = OpenMadeDirectory(AT_FDCWD, argv[2]);
    if (rootFd < 0) {
        std::perror(argv[2]);
        return 1;
    }
    for (long i = 0; i < count; ++i) {
        bool ok = true;
        if (folders) {
            const std::string name = ItemName(i, "");
            const int folderFd = OpenMadeDirectory(rootFd, name.c_str());
            ok = folderFd >= 0;
            for (long j = 0; ok && j < filesEach; ++j) {
                ok = WriteFile(folderFd, ItemName(j, ".dat"), size, pattern, ModifiedTime(i));
            }
            ok = ok && close(folderFd) == 0 && SetDirectoryTime(rootFd, name, ModifiedTime(i));
        } else if (photos) {
            // The EXIF block right after the start-of-image marker, where cameras put it.
            ok = WriteBytes(rootFd, ItemName(i, ".jpg"), picture.substr(0, 2) + ExifSegment(i) + picture.substr(2),
                            ModifiedTime(i));
        } else {
            ok = WriteFile(rootFd, ItemName(i, ".dat"), size, pattern, ModifiedTime(i));
        }
        if (!ok) {
            std::perror(argv[2]);
            return 1;
        }
    }
    close(rootFd);
    return 0;
}
