/*
 * Wraps the Linux calls for directories and file attributes. DirectoryListing owns one open DIR
 * stream and hands out the names that are not hidden, each with its kind. The free functions make
 * one system call each and return 0 or the errno. Kinds come from the directory entry's type when
 * the file system gives one, and otherwise from an lstat-style mode through EntryKindOfMode, so a
 * listing and ReadAttributes classify an entry alike.
 */
#include "core/system/FileServices.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace karvel {

// S_ISLNK can only match a mode taken without following links. Both callers here pass such modes:
// fstatat with AT_SYMLINK_NOFOLLOW, and lstat.
EntryKind EntryKindOfMode(mode_t mode)
{
    if (S_ISREG(mode))
        return EntryKind::File;
    if (S_ISDIR(mode))
        return EntryKind::Directory;
    if (S_ISLNK(mode))
        return EntryKind::Symlink;
    return EntryKind::Other;
}

struct DirectoryListing::Impl
{
    DIR* dir = nullptr;
};

DirectoryListing::DirectoryListing(const std::string& directory) : m_impl(std::make_unique<Impl>())
{
    // readdir positions on Linux file systems survive the removal of entries already
    // returned, so moving items away while listing neither skips nor repeats a name.
    m_impl->dir = ::opendir(directory.c_str());
    // The errno of a failed opendir is kept, so CountEntries can tell ENOENT (a missing directory)
    // from other failures.
    if (!m_impl->dir)
        m_openError = errno;
}

DirectoryListing::DirectoryListing(int dir) : m_impl(std::make_unique<Impl>())
{
    // Opening "." through dir yields a new descriptor that the DIR stream owns. The destructor's
    // closedir then closes only that one, and the caller's dir, even an O_PATH one, stays open.
    const int fd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // When fdopendir fails, no stream owns the new descriptor, so it is closed here.
    if (fd >= 0 && (m_impl->dir = ::fdopendir(fd)) == nullptr)
        ::close(fd);
    if (!m_impl->dir)
        m_openError = errno;
}

DirectoryListing::~DirectoryListing()
{
    if (m_impl->dir)
        ::closedir(m_impl->dir);
}

std::optional<DirEntry> DirectoryListing::Next()
{
    if (!m_impl->dir)
        return std::nullopt;
    for (;;) {
        // readdir returns null both at the end of the stream and on error. Clearing errno first
        // lets the end (errno 0) be told apart from a failure.
        errno = 0;
        const dirent* entry = ::readdir(m_impl->dir);
        // Both cases end the listing for the caller; only ReadError shows which one it was.
        if (!entry) {
            m_readError = errno;
            return std::nullopt;
        }
        const char* name = entry->d_name;
        if (name[0] == '.')
            continue; // hidden, and "." and ".."
        EntryKind kind;
        switch (entry->d_type) {
        case DT_REG:
            kind = EntryKind::File;
            break;
        case DT_DIR:
            kind = EntryKind::Directory;
            break;
        case DT_LNK:
            kind = EntryKind::Symlink;
            break;
        case DT_UNKNOWN: {
            // Some file systems do not fill in the entry's type.
            struct stat st;
            // The name is resolved against the stream's own descriptor, so the lookup is made in
            // the listed directory whatever the working directory is. A link stays a Symlink.
            if (::fstatat(::dirfd(m_impl->dir), name, &st, AT_SYMLINK_NOFOLLOW) == 0)
                kind = EntryKindOfMode(st.st_mode);
            else
                kind = EntryKind::Other;
            break;
        }
        // Fifos, sockets, devices and any other type the kernel reports.
        default:
            kind = EntryKind::Other;
        }
        return DirEntry{name, kind};
    }
}

int ReadAttributes(const std::string& path, Attributes& out)
{
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0)
        return errno;
    out.kind = EntryKindOfMode(st.st_mode);
    out.isDirectory = S_ISDIR(st.st_mode);
    out.size = static_cast<std::int64_t>(st.st_size);
    out.modified = st.st_mtime;
    out.device = static_cast<std::uint64_t>(st.st_dev);
    out.inode = static_cast<std::uint64_t>(st.st_ino);
    // The nanosecond part, together with the whole seconds above, tells apart two changes made
    // within the same second.
    out.modifiedNsec = static_cast<std::int64_t>(st.st_mtim.tv_nsec);
    return 0;
}

int MakeOneDirectory(const std::string& path)
{
    // The process umask narrows 0777; with umask 022, for example, the directory gets 0755.
    return ::mkdir(path.c_str(), 0777) == 0 ? 0 : errno;
}

int RemoveOneDirectory(const std::string& path)
{
    return ::rmdir(path.c_str()) == 0 ? 0 : errno;
}

int DeleteOneFile(const std::string& path)
{
    return ::unlink(path.c_str()) == 0 ? 0 : errno;
}

std::tm LocalNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    return local;
}

} // namespace karvel
