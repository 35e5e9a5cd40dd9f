#include "core/engine/journal/KeptFiles.h"

#include "core/engine/transfer/EntryCopy.h"
#include "core/engine/transfer/UniqueFd.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace karvel::journal {
namespace {

std::string Parent(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    return slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
}

std::string BaseName(const std::string& path)
{
    return path.substr(path.find_last_of('/') + 1);
}

int MakeFolder(const std::string& path, mode_t mode)
{
    return ::mkdir(path.c_str(), mode) == 0 || errno == EEXIST ? 0 : errno;
}

int MakeFolders(const std::string& path, mode_t mode)
{
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        if (const int made = MakeFolder(path.substr(0, slash), mode))
            return made;
        if (slash == std::string::npos)
            return 0;
    }
}

dev_t DeviceOf(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 ? st.st_dev : static_cast<dev_t>(-1);
}

// The top of the file system that holds folder: the last parent still on its device.
std::string TopDirectory(const std::string& folder)
{
    char* real = ::realpath(folder.c_str(), nullptr);
    if (!real)
        return {};
    std::string top = real;
    std::free(real);
    const dev_t device = DeviceOf(top);
    while (top != "/") {
        const std::string parent = Parent(top);
        if (DeviceOf(parent) != device)
            break;
        top = parent;
    }
    return top;
}

// Path= of a trash record: bytes outside the unreserved set and "/" as %HH.
std::string EncodePath(const std::string& path)
{
    static const char* const kHex = "0123456789ABCDEF";
    std::string out;
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
            byte == '-' || byte == '_' || byte == '.' || byte == '~' || byte == '/') {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 0xF]);
        }
    }
    return out;
}

bool Exists(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// A Trash folder on the file system of device: files/ and info/ made, and usable.
bool UsableTrash(const std::string& trash, dev_t device)
{
    if (MakeFolder(trash, 0700) != 0 || MakeFolder(trash + "/files", 0700) != 0 ||
        MakeFolder(trash + "/info", 0700) != 0)
        return false;
    return DeviceOf(trash + "/files") == device && ::access((trash + "/files").c_str(), W_OK) == 0 &&
           ::access((trash + "/info").c_str(), W_OK) == 0;
}

// The Trash for a file in folder, and how its records name the file ("" for the full path).
bool ChooseTrash(const std::string& folder, std::string& trash, std::string& relativeTo)
{
    const dev_t device = DeviceOf(folder);
    const std::string home = HomeTrash();
    if (!home.empty() && MakeFolders(Parent(home), 0700) == 0 && DeviceOf(Parent(home)) == device &&
        UsableTrash(home, device)) {
        trash = home;
        relativeTo.clear();
        return true;
    }
    const std::string top = TopDirectory(folder);
    if (top.empty())
        return false;
    const std::string topSlash = top == "/" ? top : top + "/";
    const std::string uid = std::to_string(::getuid());
    // An administrator's shared .Trash counts only when sticky and not a link.
    struct stat st;
    if (::lstat((topSlash + ".Trash").c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) &&
        UsableTrash(topSlash + ".Trash/" + uid, device)) {
        trash = topSlash + ".Trash/" + uid;
        relativeTo = topSlash;
        return true;
    }
    if (UsableTrash(topSlash + ".Trash-" + uid, device)) {
        trash = topSlash + ".Trash-" + uid;
        relativeTo = topSlash;
        return true;
    }
    return false;
}

std::string DeletionDate()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

int WriteInfo(int fd, const std::string& text)
{
    return ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0 : (errno ? errno : ENOSPC);
}

int ReserveInTrash(const std::string& target, const std::string& trash, const std::string& relativeTo, KeptFile& kept)
{
    const std::string name = BaseName(target);
    std::string original = target;
    if (!relativeTo.empty() && original.compare(0, relativeTo.size(), relativeTo) == 0)
        original = original.substr(relativeTo.size());
    for (int n = 1; n < 10000; ++n) {
        const std::string trashName = n == 1 ? name : name + "." + std::to_string(n);
        const std::string info = trash + "/info/" + trashName + ".trashinfo";
        const transfer::UniqueFd fd{::open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600)};
        if (!fd.Ok()) {
            if (errno == EEXIST)
                continue;
            return errno;
        }
        if (Exists(trash + "/files/" + trashName)) {
            ::unlink(info.c_str());
            continue;
        }
        const std::string text =
            "[Trash Info]\nPath=" + EncodePath(original) + "\nDeletionDate=" + DeletionDate() + "\n";
        if (const int wrote = WriteInfo(fd.fd, text)) {
            ::unlink(info.c_str());
            return wrote;
        }
        kept = {trash + "/files/" + trashName, info};
        return 0;
    }
    return EEXIST;
}

} // namespace

std::string HomeTrash()
{
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && data[0] == '/')
        return std::string(data) + "/Trash";
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return std::string(home) + "/.local/share/Trash";
    return {};
}

int ReserveKeptPlace(const std::string& target, const std::string& destination, const std::string& runId,
                     const std::string& bin, KeptFile& kept)
{
    std::string trash, relativeTo;
    if (ChooseTrash(Parent(target), trash, relativeTo) && ReserveInTrash(target, trash, relativeTo, kept) == 0)
        return 0;
    // No Trash on that file system: a hidden folder beside the bins.
    std::string base = destination;
    if (!base.empty() && base.back() != '/')
        base += '/';
    const std::string folder = base + ".karvel-replaced/" + runId + "/" + bin;
    if (const int made = MakeFolders(folder, 0700))
        return made;
    const std::string name = BaseName(target);
    for (int n = 1; n < 10000; ++n) {
        const std::string path = folder + "/" + (n == 1 ? name : name + "." + std::to_string(n));
        if (!Exists(path)) {
            kept = {path, ""};
            return 0;
        }
    }
    return EEXIST;
}

int MoveToKept(const std::string& target, const KeptFile& kept)
{
    return transfer::RenameNoReplace(transfer::Place::OfPath(target), transfer::Place::OfPath(kept.path));
}

void ReleaseKeptPlace(const KeptFile& kept)
{
    if (!kept.info.empty() && !Exists(kept.path))
        ::unlink(kept.info.c_str());
}

int RestoreKept(const KeptFile& kept, const std::string& target)
{
    if (const int moved =
            transfer::RenameNoReplace(transfer::Place::OfPath(kept.path), transfer::Place::OfPath(target)))
        return moved;
    if (!kept.info.empty()) {
        ::unlink(kept.info.c_str());
        return 0;
    }
    // .karvel-replaced/<run id>/<bin>/...: each level goes once empty, up to the hidden folder.
    for (std::string folder = Parent(kept.path); folder != "/"; folder = Parent(folder)) {
        if (::rmdir(folder.c_str()) != 0 || BaseName(folder) == ".karvel-replaced")
            break;
    }
    return 0;
}

} // namespace karvel::journal
