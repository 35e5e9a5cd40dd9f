/*
 * Decides whether two places hold the same entry, looking at each without following links. Both
 * are stat'ed first. The same inode or a different kind is never a match. Links compare by their
 * text. Regular files compare by permission bits, size and a modification time allowed to be
 * rounded by the file system, and only then byte by byte in 1 MiB chunks.
 */
#include "core/engine/transfer/SameEntry.h"

#include "core/engine/transfer/UniqueFd.h"

#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace karvel::transfer {

namespace {

bool ReadLinkText(const Place& place, std::size_t size, std::string& text)
{
    // One byte larger than the stat's size, so a link that grew since the stat reads longer than
    // size and is refused rather than cut short.
    text.assign(size + 1, '\0');
    const ssize_t length = ::readlinkat(place.base, place.Path().c_str(), text.data(), text.size());
    if (length < 0 || static_cast<std::size_t>(length) > size)
        return false;
    text.resize(static_cast<std::size_t>(length));
    return true;
}

// Reads exactly count bytes unless the file ends first; returns what was read, or -1.
ssize_t ReadFull(int fd, char* buffer, std::size_t count)
{
    std::size_t done = 0;
    while (done < count) {
        const ssize_t got = ::read(fd, buffer + done, count - done);
        // An interrupted read is retried rather than taken as a failure.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return -1;
        // End of file: done is less than count.
        if (got == 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    return static_cast<ssize_t>(done);
}

bool SameBytes(const Place& one, const Place& other)
{
    // O_NOFOLLOW refuses a link put in place since the stat. O_NONBLOCK keeps an open of a FIFO
    // put there from waiting.
    constexpr int kFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    UniqueFd a{::openat(one.base, one.Path().c_str(), kFlags)};
    UniqueFd b{::openat(other.base, other.Path().c_str(), kFlags)};
    if (!a.Ok() || !b.Ok())
        return false;
    constexpr std::size_t kChunk = 1 << 20;
    const auto left = std::make_unique<char[]>(kChunk);
    const auto right = std::make_unique<char[]>(kChunk);
    for (;;) {
        const ssize_t got = ReadFull(a.fd, left.get(), kChunk);
        // Reading the same chunk from b. A different count means one file ended earlier, so they
        // differ.
        if (got < 0 || ReadFull(b.fd, right.get(), kChunk) != got)
            return false;
        // Both ended together after only equal chunks.
        if (got == 0)
            return true;
        if (std::memcmp(left.get(), right.get(), static_cast<std::size_t>(got)) != 0)
            return false;
    }
}

} // namespace

bool SameTimeOnDisk(const timespec& given, const timespec& disk)
{
    constexpr std::int64_t kNanoseconds = 1'000'000'000;
    const std::int64_t seconds = static_cast<std::int64_t>(given.tv_sec) - disk.tv_sec;
    // The disk time can only be rounded down, so given must be 0 to 2 seconds ahead of it.
    if (seconds < 0 || seconds > 2)
        return false;
    const std::int64_t ahead = seconds * kNanoseconds + (given.tv_nsec - disk.tv_nsec);
    std::int64_t grain = 2 * kNanoseconds;
    if (disk.tv_nsec != 0) {
        grain = 1;
        // Example: disk nsec 120000000 has seven trailing zeros, so the grain is 10 ms. Given
        // 5.123456789 against disk 5.120000000 is 3456789 ns ahead, so the times count as the
        // same.
        for (std::int64_t rest = disk.tv_nsec; rest % 10 == 0; rest /= 10)
            grain *= 10;
    }
    return ahead >= 0 && ahead < grain;
}

bool HoldsSameEntry(const Place& one, const Place& other)
{
    struct stat a, b;
    if (::fstatat(one.base, one.Path().c_str(), &a, AT_SYMLINK_NOFOLLOW) != 0 ||
        ::fstatat(other.base, other.Path().c_str(), &b, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    // Two names of one file are no twins: the target may be the source itself (a source that
    // is a bin of the destination), and dropping the source's name would drop the file.
    if ((a.st_dev == b.st_dev && a.st_ino == b.st_ino) || (a.st_mode & S_IFMT) != (b.st_mode & S_IFMT))
        return false;
    // Links match on text alone: mode and times are not compared.
    if (S_ISLNK(a.st_mode)) {
        std::string first, second;
        return ReadLinkText(one, static_cast<std::size_t>(a.st_size), first) &&
               ReadLinkText(other, static_cast<std::size_t>(b.st_size), second) && first == second;
    }
    // Either may stand on the coarser disk.
    const bool sameTime = SameTimeOnDisk(a.st_mtim, b.st_mtim) || SameTimeOnDisk(b.st_mtim, a.st_mtim);
    // Folders, devices and other non-regular kinds stop here. 07777 includes setuid, setgid and
    // sticky bits.
    if (!S_ISREG(a.st_mode) || (a.st_mode & 07777) != (b.st_mode & 07777) || a.st_size != b.st_size || !sameTime)
        return false;
    // The costly byte comparison comes only after every cheap check has passed.
    return SameBytes(one, other);
}

} // namespace karvel::transfer
