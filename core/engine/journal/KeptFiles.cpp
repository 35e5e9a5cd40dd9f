/*
 * Finds a place for a file a copy is about to replace, moves the file there, and can take that
 * step back. ReserveKeptPlace tries the Trash of the target's own file system, home Trash first
 * and then the top Trash. It writes the .trashinfo record at once to claim a name, and otherwise
 * falls back to a free name in the destination's hidden folder. MoveToKept later renames the file
 * into the reserved folder without replacing anything. ReleaseKeptPlace drops an unused Trash
 * reservation. RestoreKept reopens the folders from the stored paths when they are not held,
 * renames the file back, and clears its record or any hidden folder levels left empty.
 */
#include "core/engine/journal/KeptFiles.h"

#include "core/engine/journal/TrashFolders.h"
#include "core/engine/transfer/UniqueFd.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace karvel::journal {
namespace {

using transfer::HeldFolderPtr;
using transfer::Place;
using transfer::UniqueFd;

constexpr const char* kHiddenFolder = ".karvel-replaced";
// Caps the numbered names tried: name, name.2, and so on up to name.9999.
constexpr int kNamesTried = 10000;

// "/a/b" gives "/a", while "/a" or a path with no slash gives "/".
std::string Parent(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    return slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
}

// With no slash, npos + 1 wraps to 0 and the whole string comes back.
std::string LastName(const std::string& path)
{
    return path.substr(path.find_last_of('/') + 1);
}

// "/dest//" becomes "/dest". A lone "/" stays.
std::string WithoutTrailingSlashes(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// The folder a place's name lies in: a run's places one name at a time beneath their folder,
// following nothing; a place given by path (AT_FDCWD) as its caller gave it. -1 with errno.
int FolderOf(const Place& place, UniqueFd& opened)
{
    // A folder given as "." is the base itself and is not owned by opened, so it must not be
    // closed. Only descriptors opened here go into opened.
    if (place.base == AT_FDCWD)
        opened = UniqueFd(transfer::OpenGivenFolder(place.dir, O_PATH));
    else if (place.dir == ".")
        return place.base;
    else
        opened = UniqueFd(transfer::OpenBeneath(place.base, place.dir, O_PATH | O_DIRECTORY));
    return opened.fd;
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

// Local time with no zone, in the form the trash record's DeletionDate takes.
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
    // 0 only when every byte was written. A short write with no errno set is reported as ENOSPC.
    return ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0 : (errno ? errno : ENOSPC);
}

std::string Numbered(const std::string& name, int n)
{
    return n == 1 ? name : name + "." + std::to_string(n);
}

// Free only when the lookup fails with ENOENT. Any other error, or an existing entry (a link is
// not followed), counts as taken.
bool Free(int folder, const std::string& name)
{
    struct stat st;
    return ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
}

int ReserveInTrash(const TrashFolders& trash, const std::string& name, const std::string& targetPath, KeptFile& kept)
{
    // A top-directory Trash records paths relative to its top: with relativeTo "/mnt/usb",
    // "/mnt/usb/a/b" is recorded as "a/b". With an empty relativeTo the full path is kept.
    std::string original = targetPath;
    const std::string top = trash.relativeTo == "/" ? "/" : trash.relativeTo + "/";
    if (!trash.relativeTo.empty() && original.compare(0, top.size(), top) == 0)
        original = original.substr(top.size());
    const int info = trash.info->fd.fd;
    for (int n = 1; n < kNamesTried; ++n) {
        const std::string trashName = Numbered(name, n);
        const std::string infoName = trashName + ".trashinfo";
        // O_EXCL makes creating the record the step that claims the name. A name some other record
        // already holds is skipped.
        const UniqueFd fd{::openat(info, infoName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
        if (!fd.Ok()) {
            if (errno == EEXIST)
                continue;
            return errno;
        }
        // The record's name is claimed, but the file's own name under files/ must be free too. If
        // it is not, the record is withdrawn and the next number is tried.
        if (!Free(trash.files->fd.fd, trashName)) {
            ::unlinkat(info, infoName.c_str(), 0);
            continue;
        }
        const std::string text =
            "[Trash Info]\nPath=" + EncodePath(original) + "\nDeletionDate=" + DeletionDate() + "\n";
        if (const int wrote = WriteInfo(fd.fd, text)) {
            ::unlinkat(info, infoName.c_str(), 0);
            return wrote;
        }
        // The held folder descriptors travel with the reservation, so MoveToKept names the file
        // beneath them, not by path.
        kept = {trash.path + "/files/" + trashName, trash.path + "/info/" + infoName, trash.files, trash.info};
        return 0;
    }
    return EEXIST;
}

// The folders of relative below at, one name at a time, each the running user's own.
HeldFolderPtr OwnFoldersBelow(HeldFolderPtr at, const std::string& relative, bool make)
{
    // Empty names from doubled or leading slashes are skipped. Once any level fails, at is null
    // and the loop ends with null.
    for (std::size_t start = 0; at;) {
        const std::size_t slash = relative.find('/', start);
        const std::string name = relative.substr(start, slash == std::string::npos ? slash : slash - start);
        if (!name.empty())
            at = OwnFolderAt(at->fd.fd, name, make);
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    return at;
}

// The destination's hidden folder: .karvel-replaced/<run id>/<bin>/.
int ReserveHidden(const KeepingRun& run, const std::string& bin, const std::string& name, KeptFile& kept)
{
    // Without a destination held open there is no hidden folder to use.
    if (!run.destination)
        return kNoSafeKeptPlace;
    const std::string under = std::string(kHiddenFolder) + "/" + run.runId + "/" + bin;
    const HeldFolderPtr folder = OwnFoldersBelow(run.destination, under, true);
    if (!folder)
        return kNoSafeKeptPlace;
    // Only the path recorded is built from destinationPath; the folders themselves are reached
    // beneath run.destination. "/dest/" with under ".karvel-replaced/r1/K" gives
    // "/dest/.karvel-replaced/r1/K/<name>".
    const std::string base = WithoutTrailingSlashes(run.destinationPath);
    for (int n = 1; n < kNamesTried; ++n) {
        const std::string keptName = Numbered(name, n);
        // Unlike the Trash, nothing is written here: a name that is free now is all the
        // reservation holds, and info stays "" to mark the hidden folder.
        if (Free(folder->fd.fd, keptName)) {
            kept = {
                base + (base == "/" ? "" : "/") + under + "/" + keptName, "", folder, nullptr, run.destination, under};
            return 0;
        }
    }
    return EEXIST;
}

// A kept file read back from a journal: its folders found again from its paths, and checked
// as when they were chosen. 0 or the errno.
int OpenKept(KeptFile& kept)
{
    if (kept.folder)
        return 0;
    if (!kept.info.empty()) {
        // A Trash pair must share one Trash root: "/T/files/x" and "/T/info/x.trashinfo" both lead
        // up to "/T". Paths from a journal that disagree are refused with EACCES.
        const std::string trashPath = Parent(Parent(kept.path));
        TrashFolders trash;
        if (Parent(Parent(kept.info)) != trashPath)
            return EACCES;
        if (!ReopenTrash(trashPath, trash))
            return errno != 0 ? errno : EACCES;
        kept.folder = trash.files;
        kept.infoFolder = trash.info;
        return 0;
    }
    // For "/dest/.karvel-replaced/r1/K/x", hidden is 5, the top is "/dest" and hiddenUnder is
    // ".karvel-replaced/r1/K".
    const std::size_t hidden = kept.path.find(std::string("/") + kHiddenFolder + "/");
    if (hidden == std::string::npos)
        return EACCES;
    int error = 0;
    kept.hiddenTop =
        transfer::HoldFolder(transfer::OpenGivenFolder(hidden == 0 ? "/" : kept.path.substr(0, hidden), O_PATH), error);
    if (!kept.hiddenTop)
        return error;
    kept.hiddenUnder = Parent(kept.path).substr(hidden + 1);
    // make is false: reading back never creates a folder, so a missing level fails.
    kept.folder = OwnFoldersBelow(kept.hiddenTop, kept.hiddenUnder, false);
    return kept.folder ? 0 : (errno != 0 ? errno : EACCES);
}

// .karvel-replaced/<run id>/<bin>/...: each level goes once empty, up to the hidden folder.
void RemoveEmptyLevels(const KeptFile& kept)
{
    // Removes the deepest level first, for example K, then r1, then .karvel-replaced. The first
    // level that cannot be removed, because it is not empty or cannot be opened, ends the walk.
    for (std::string level = kept.hiddenUnder; !level.empty();) {
        const std::size_t slash = level.find_last_of('/');
        const std::string parent = slash == std::string::npos ? std::string() : level.substr(0, slash);
        UniqueFd opened;
        if (!parent.empty())
            opened = UniqueFd(transfer::OpenBeneath(kept.hiddenTop->fd.fd, parent, O_PATH | O_DIRECTORY));
        const int at = parent.empty() ? kept.hiddenTop->fd.fd : opened.fd;
        if (at < 0 || ::unlinkat(at, LastName(level).c_str(), AT_REMOVEDIR) != 0)
            break;
        level = parent;
    }
}

} // namespace

int ReserveKeptPlace(const Place& target, const std::string& targetPath, const KeepingRun& run, const std::string& bin,
                     KeptFile& kept)
{
    UniqueFd opened;
    const int folder = FolderOf(target, opened);
    struct stat st;
    if (folder < 0 || ::fstat(folder, &st) != 0)
        return errno;
    TrashFolders trash;
    // The Trash is used only on the target's own device, since the later rename cannot cross file
    // systems. Any failure to reserve in it falls through to the hidden folder.
    if ((OpenHomeTrash(st.st_dev, trash) || OpenTopTrash(folder, trash)) && trash.files->device == st.st_dev &&
        ReserveInTrash(trash, target.name, targetPath, kept) == 0)
        return 0;
    // No Trash on that file system: a hidden folder beside the bins.
    return ReserveHidden(run, bin, target.name, kept);
}

int MoveToKept(const Place& target, const KeptFile& kept)
{
    if (!kept.folder)
        return EBADF; // only a reservation moves a file aside
    UniqueFd opened;
    const int folder = FolderOf(target, opened);
    if (folder < 0)
        return errno;
    // RenameNoReplace leaves an entry already at the kept name untouched, so a lost reservation
    // cannot overwrite another file.
    return transfer::RenameNoReplace({folder, ".", target.name}, {kept.folder->fd.fd, ".", LastName(kept.path)});
}

void ReleaseKeptPlace(const KeptFile& kept)
{
    KeptFile open = kept;
    // A hidden-folder reservation left nothing on disk, so only a Trash record needs removing.
    if (kept.info.empty() || OpenKept(open) != 0)
        return;
    // The record goes only while its file name is still free. Once a file stands there, the record
    // describes it and stays.
    if (Free(open.folder->fd.fd, LastName(open.path)))
        ::unlinkat(open.infoFolder->fd.fd, LastName(open.info).c_str(), 0);
}

int RestoreKept(const KeptFile& kept, const Place& target)
{
    KeptFile open = kept;
    if (const int opened = OpenKept(open))
        return opened;
    UniqueFd opened;
    const int folder = FolderOf(target, opened);
    if (folder < 0)
        return errno;
    // On failure the trash record and the hidden folders stay, matching the file that stays kept.
    if (const int moved =
            transfer::RenameNoReplace({open.folder->fd.fd, ".", LastName(open.path)}, {folder, ".", target.name}))
        return moved;
    // A failure to clear the record or the emptied levels does not change the result: the file is
    // already back.
    if (!open.info.empty())
        ::unlinkat(open.infoFolder->fd.fd, LastName(open.info).c_str(), 0);
    else
        RemoveEmptyLevels(open);
    return 0;
}

} // namespace karvel::journal
