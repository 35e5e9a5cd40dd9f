/*
 * Tells whether a target path lies at or below a source folder by device and inode, not by path
 * text: the target is trimmed to its deepest existing directory, whose descriptor then climbs
 * through ".." until it matches the folder or reaches the root.
 */
#include "core/engine/transfer/FolderTransfer.h"
#include "core/engine/transfer/UniqueFd.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace karvel::transfer {

namespace {

// "a/b" gives "a", "/a" gives "/", "a" gives ".": repeated calls end at "/" or ".".
std::string ParentOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

bool IsInsideFolder(const std::string& target, const std::string& source)
{
    struct stat folder;
    if (::stat(source.c_str(), &folder) != 0)
        return false;
    // The deepest part of the target that exists, then up through its real parents.
    std::string probe = target;
    UniqueFd at{::open(probe.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)};
    while (!at.Ok()) {
        // Nothing could be opened up to the top, so the target is not inside.
        if (probe == "/" || probe == ".")
            return false;
        probe = ParentOf(probe);
        at.fd = ::open(probe.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    return IsInsideFolder(at.fd, folder);
}

bool IsInsideFolder(int dir, const struct stat& folder)
{
    // A duplicate, so the caller's descriptor stays open.
    UniqueFd at{::fcntl(dir, F_DUPFD_CLOEXEC, 0)};
    struct stat here;
    if (!at.Ok() || ::fstat(at.fd, &here) != 0)
        return false;
    for (;;) {
        if (here.st_dev == folder.st_dev && here.st_ino == folder.st_ino)
            return true;
        UniqueFd up{::openat(at.fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC)};
        struct stat parent;
        if (!up.Ok() || ::fstat(up.fd, &parent) != 0)
            return false;
        // Only the root is its own parent.
        if (parent.st_dev == here.st_dev && parent.st_ino == here.st_ino)
            return false; // reached the root
        ::close(at.fd);
        at.fd = up.Release();
        here = parent;
    }
}

} // namespace karvel::transfer
