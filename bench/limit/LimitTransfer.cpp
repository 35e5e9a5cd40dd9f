/*
 * Moves or copies one directory entry into its bin. Within one file system a move is a single
 * renameat2 that refuses to replace. Otherwise the item is copied (file data by clone,
 * copy_file_range or sendfile, links remade, directories recursively) and its source is then
 * removed. CopyForMove and RemoveSource split that sequence so a batch can share one flush between
 * them. The fallback flags are shared by the whole process, so the first refusal turns a method
 * off for the rest of the run.
 */
#include "LimitTransfer.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

namespace karvel::bench {
namespace {

// 1 GiB per call; each loop repeats until a call returns 0 at the end of the input.
constexpr size_t kChunk = size_t{1} << 30;

// Once a file system has refused a call, the run does not ask it again.
bool g_cloneWorks = true;
bool g_rangeWorks = true;

// Errors meaning the call is not offered for this pair of files, as opposed to a failed read or
// write.
bool Unsupported(int error)
{
    return error == EOPNOTSUPP || error == EXDEV || error == EINVAL || error == ENOSYS || error == ENOTTY;
}

int CopyData(int in, int out)
{
    if (g_cloneWorks) {
        // A clone shares the source's extents, copying the whole file in one call without reading
        // it.
        if (ioctl(out, FICLONE, in) == 0) {
            return 0;
        }
        if (!Unsupported(errno)) {
            return errno;
        }
        g_cloneWorks = false;
    }
    // Falling back is allowed only before any byte was copied; an error in the middle of a file is
    // returned as it is.
    bool first = true;
    while (g_rangeWorks) {
        const ssize_t n = copy_file_range(in, nullptr, out, nullptr, kChunk, 0);
        if (n > 0) {
            first = false;
            continue;
        }
        // End of the input; for an empty file the very first call lands here.
        if (n == 0) {
            return 0;
        }
        if (!first || !Unsupported(errno)) {
            return errno;
        }
        g_rangeWorks = false;
    }
    for (;;) {
        const ssize_t n = sendfile(out, in, nullptr, kChunk);
        if (n > 0) {
            continue;
        }
        // The last resort: its error is returned, with nothing further to fall back to.
        return n == 0 ? 0 : errno;
    }
}

int CopyFile(int sourceFd, const char* name, int binFd, bool flush)
{
    const int in = openat(sourceFd, name, O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        return errno;
    }
    // O_TRUNC overwrites a file of the same name already in the bin; 0666 is reduced by the umask.
    const int out = openat(binFd, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (out < 0) {
        const int error = errno;
        close(in);
        return error;
    }
    int error = CopyData(in, out);
    if (error == 0 && flush && fsync(out) != 0) {
        error = errno;
    }
    close(in);
    // A close error is reported only when nothing failed before it, so the first error is the one
    // returned.
    if (close(out) != 0 && error == 0) {
        error = errno;
    }
    return error;
}

int CopyLink(int sourceFd, const char* name, int binFd)
{
    char target[PATH_MAX];
    // readlinkat writes no terminator; one byte is kept free for the one set below.
    const ssize_t n = readlinkat(sourceFd, name, target, sizeof target - 1);
    if (n < 0) {
        return errno;
    }
    target[n] = '\0';
    return symlinkat(target, binFd, name) == 0 ? 0 : errno;
}

int CopyTree(int sourceFd, const char* name, int binFd, bool flush)
{
    // An existing directory in the bin is merged into.
    if (mkdirat(binFd, name, 0777) != 0 && errno != EEXIST) {
        return errno;
    }
    const int from = openat(sourceFd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int to = openat(binFd, name, O_PATH | O_DIRECTORY | O_CLOEXEC);
    DIR* listing = from >= 0 ? fdopendir(from) : nullptr;
    // errno belongs to whichever of the two opens failed.
    int error = listing && to >= 0 ? 0 : errno;
    while (error == 0) {
        // Reset so that the end of the listing (null with errno 0) can be told apart from a read
        // error.
        errno = 0;
        const dirent* entry = readdir(listing);
        if (!entry) {
            error = errno;
            break;
        }
        const std::string child = entry->d_name;
        if (child == "." || child == "..") {
            continue;
        }
        // Entries that are neither directories nor links, DT_UNKNOWN included, are copied as
        // files.
        if (entry->d_type == DT_DIR) {
            error = CopyTree(from, entry->d_name, to, flush);
        } else if (entry->d_type == DT_LNK) {
            error = CopyLink(from, entry->d_name, to);
        } else {
            error = CopyFile(from, entry->d_name, to, flush);
        }
    }
    // fdopendir took over from, so closedir closes it; from is closed directly only when fdopendir
    // failed.
    if (listing) {
        closedir(listing);
    } else if (from >= 0) {
        close(from);
    }
    if (to >= 0) {
        close(to);
    }
    return error;
}

int RemoveTree(int parentFd, const char* name)
{
    // O_NOFOLLOW keeps a link that names a directory from being followed.
    const int fd = openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    DIR* listing = fdopendir(fd);
    while (const dirent* entry = readdir(listing)) {
        const std::string child = entry->d_name;
        if (child == "." || child == "..") {
            continue;
        }
        if (entry->d_type == DT_DIR) {
            // The children's results are not checked; only the final rmdir's result is returned,
            // and it fails if anything remains.
            RemoveTree(fd, entry->d_name);
        } else {
            unlinkat(fd, entry->d_name, 0);
        }
    }
    closedir(listing);
    return unlinkat(parentFd, name, AT_REMOVEDIR) == 0 ? 0 : errno;
}

unsigned char TypeOf(int sourceFd, const char* name, unsigned char type)
{
    struct stat st = {};
    // fstatat is called only when the listing gave DT_UNKNOWN; if it fails, DT_UNKNOWN is returned
    // and callers treat the item as a file.
    if (type != DT_UNKNOWN || fstatat(sourceFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return type;
    }
    // FIFOs, devices and sockets are all reported as regular files.
    return S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
}

} // namespace

int MoveItem(int sourceFd, const char* name, int binFd, const TransferOptions& options)
{
    if (!options.acrossFileSystems) {
        // RENAME_NOREPLACE: a name already in the bin gives EEXIST and the source stays where it
        // is.
        return renameat2(sourceFd, name, binFd, name, RENAME_NOREPLACE) == 0 ? 0 : errno;
    }
    const unsigned char type = TypeOf(sourceFd, name, DT_UNKNOWN);
    if (type == DT_DIR) {
        const int error = CopyTree(sourceFd, name, binFd, options.flush);
        // The source tree is removed only after the whole copy succeeded.
        return error != 0 ? error : RemoveTree(sourceFd, name);
    }
    const int error = type == DT_LNK ? CopyLink(sourceFd, name, binFd) : CopyFile(sourceFd, name, binFd, options.flush);
    if (error != 0) {
        return error;
    }
    // Unlinked only after the copy, and its fsync when flush is set, succeeded.
    return unlinkat(sourceFd, name, 0) == 0 ? 0 : errno;
}

int CopyForMove(int sourceFd, const char* name, int binFd)
{
    // No fsync here: the caller flushes the destination with syncfs before calling RemoveSource.
    const unsigned char type = TypeOf(sourceFd, name, DT_UNKNOWN);
    return type == DT_DIR   ? CopyTree(sourceFd, name, binFd, false)
           : type == DT_LNK ? CopyLink(sourceFd, name, binFd)
                            : CopyFile(sourceFd, name, binFd, false);
}

int RemoveSource(int sourceFd, const char* name)
{
    if (TypeOf(sourceFd, name, DT_UNKNOWN) == DT_DIR)
        return RemoveTree(sourceFd, name);
    return unlinkat(sourceFd, name, 0) == 0 ? 0 : errno;
}

int CopyItem(int sourceFd, const char* name, unsigned char type, int binFd)
{
    // The type from the listing is used, and fstatat is called only when that type is DT_UNKNOWN.
    switch (TypeOf(sourceFd, name, type)) {
    case DT_DIR:
        return CopyTree(sourceFd, name, binFd, false);
    case DT_LNK:
        return CopyLink(sourceFd, name, binFd);
    default:
        return CopyFile(sourceFd, name, binFd, false);
    }
}

} // namespace karvel::bench
