#include "core/engine/journal/TrashFolders.h"

#include "core/system/MiscFunctions.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace karvel::journal {
namespace {

using transfer::HeldFolderPtr;
using transfer::UniqueFd;

std::string Parent(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    return slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
}

std::string BaseName(const std::string& path)
{
    return path.substr(path.find_last_of('/') + 1);
}

// The home's own folders, made by path when absent: they are the user's, outside any job.
int MakeFolders(const std::string& path, mode_t mode)
{
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        if (::mkdir(path.substr(0, slash).c_str(), mode) != 0 && errno != EEXIST)
            return errno;
        if (slash == std::string::npos)
            return 0;
    }
}

bool IsMountRoot(int fd)
{
    struct statx stx;
    return ::statx(fd, "", AT_EMPTY_PATH, 0, &stx) == 0 && (stx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) &&
           (stx.stx_attributes & STATX_ATTR_MOUNT_ROOT);
}

// The top of folder's file system: up through ".." while still on it and below its mount.
UniqueFd FileSystemTop(int folder)
{
    UniqueFd at{::fcntl(folder, F_DUPFD_CLOEXEC, 0)};
    struct stat st;
    if (!at.Ok() || ::fstat(at.fd, &st) != 0)
        return UniqueFd();
    while (!IsMountRoot(at.fd)) {
        UniqueFd up{::openat(at.fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC)};
        struct stat upSt;
        if (!up.Ok() || ::fstat(up.fd, &upSt) != 0)
            return UniqueFd();
        if (upSt.st_dev != st.st_dev || upSt.st_ino == st.st_ino)
            break; // another file system above, or the root
        at = std::move(up);
        st = upSt;
    }
    return at;
}

// The path the kernel knows for an open folder: for the journal, the log and trash records.
std::string PathOf(int fd)
{
    char text[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = ::readlink(link.c_str(), text, sizeof text);
    if (length <= 0 || length >= static_cast<ssize_t>(sizeof text) || text[0] != '/')
        return {};
    return std::string(text, static_cast<std::size_t>(length));
}

bool Writable(const HeldFolderPtr& folder)
{
    return ::faccessat(folder->fd.fd, ".", W_OK | X_OK, AT_EACCESS) == 0;
}

// name inside parent as a Trash: itself, files/ and info/ the running user's own, on one file
// system, and writable.
bool OwnTrashAt(int parent, const std::string& name, bool make, TrashFolders& trash)
{
    const HeldFolderPtr folder = OwnFolderAt(parent, name, make);
    if (!folder)
        return false;
    trash.files = OwnFolderAt(folder->fd.fd, "files", make);
    trash.info = trash.files ? OwnFolderAt(folder->fd.fd, "info", make) : nullptr;
    if (!trash.info)
        return false;
    if (trash.files->device == folder->device && trash.info->device == folder->device && Writable(trash.files) &&
        Writable(trash.info))
        return true;
    errno = EACCES;
    return false;
}

// The administrator's shared .Trash counts only as a real sticky folder.
UniqueFd SharedTrash(int top)
{
    UniqueFd shared{transfer::OpenFolderAt(top, ".Trash", O_PATH)};
    struct stat st;
    if (!shared.Ok() || ::fstat(shared.fd, &st) != 0)
        return UniqueFd();
    if (!(st.st_mode & S_ISVTX)) {
        errno = EACCES;
        return UniqueFd();
    }
    return shared;
}

std::string Uid()
{
    return std::to_string(::geteuid());
}

} // namespace

HeldFolderPtr OwnFolderAt(int parent, const std::string& name, bool make)
{
    bool made = false;
    const int fd = make ? transfer::OpenOrMakeFolder(parent, name, 0700, made) : transfer::OpenFolderAt(parent, name);
    int error = 0;
    HeldFolderPtr held = transfer::HoldFolder(fd, error);
    struct stat st;
    if (!held || ::fstat(held->fd.fd, &st) != 0)
        return nullptr; // errno tells: ENOENT when absent, ELOOP or ENOTDIR for a link or a file
    if (!transfer::KeepsOwners(held->fd.fd) || (st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0))
        return held;
    errno = EACCES;
    return nullptr;
}

std::string HomeTrash()
{
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && data[0] == '/')
        return std::string(data) + "/Trash";
    const std::string home = HomeFolder();
    return home.empty() ? std::string() : home + "/.local/share/Trash";
}

bool OpenHomeTrash(dev_t device, TrashFolders& trash)
{
    const std::string home = HomeTrash();
    if (home.empty() || MakeFolders(Parent(home), 0700) != 0)
        return false;
    const UniqueFd parent{transfer::OpenGivenFolder(Parent(home), O_PATH)};
    struct stat st;
    if (!parent.Ok() || ::fstat(parent.fd, &st) != 0 || st.st_dev != device ||
        !OwnTrashAt(parent.fd, BaseName(home), true, trash) || trash.files->device != device)
        return false;
    trash.path = home;
    trash.relativeTo.clear();
    return true;
}

bool OpenTopTrash(int folder, TrashFolders& trash)
{
    const UniqueFd top = FileSystemTop(folder);
    const std::string topPath = top.Ok() ? PathOf(top.fd) : std::string();
    if (topPath.empty())
        return false;
    const std::string base = topPath == "/" ? "" : topPath;
    const std::string uid = Uid();
    if (const UniqueFd shared = SharedTrash(top.fd); shared.Ok() && OwnTrashAt(shared.fd, uid, true, trash)) {
        trash.path = base + "/.Trash/" + uid;
        trash.relativeTo = topPath;
        return true;
    }
    if (OwnTrashAt(top.fd, ".Trash-" + uid, true, trash)) {
        trash.path = base + "/.Trash-" + uid;
        trash.relativeTo = topPath;
        return true;
    }
    return false;
}

bool ReopenTrash(const std::string& path, TrashFolders& trash)
{
    const std::string name = BaseName(path);
    const std::string parentPath = Parent(path);
    UniqueFd parent;
    if (BaseName(parentPath) == ".Trash" && name == Uid()) {
        const UniqueFd top{transfer::OpenGivenFolder(Parent(parentPath), O_PATH)};
        parent = top.Ok() ? SharedTrash(top.fd) : UniqueFd();
    } else if (name == "Trash" || name == ".Trash-" + Uid()) { // a home Trash, or a top's
        parent = UniqueFd(transfer::OpenGivenFolder(parentPath, O_PATH));
    } else {
        errno = EACCES; // not a Trash this user may have chosen
    }
    if (!parent.Ok() || !OwnTrashAt(parent.fd, name, false, trash))
        return false;
    trash.path = path;
    return true;
}

} // namespace karvel::journal
