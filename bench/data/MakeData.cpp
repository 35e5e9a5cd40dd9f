// karvel-bench-data: makes a benchmark's source directory quickly and the same way each time.
//   karvel-bench-data files DIR COUNT SIZE      COUNT files of SIZE bytes
//   karvel-bench-data folders DIR COUNT FILES SIZE   COUNT folders of FILES files each
// Names begin with digits, letters of both cases and other characters in turn, so every letter
// bin and the catch-all receive items; modification times spread over 36 months.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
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
    if (!(kind == "files" && argc == 5) && !(folders && argc == 6)) {
        std::fputs("usage: karvel-bench-data files DIR COUNT SIZE | folders DIR COUNT FILES SIZE\n", stderr);
        return 2;
    }
    const long count = std::atol(argv[3]);
    const long filesEach = folders ? std::atol(argv[4]) : 0;
    const long long size = std::atoll(argv[folders ? 5 : 4]);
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
