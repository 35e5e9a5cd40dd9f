#include "core/engine/transfer/FolderTransfer.h"

#include "core/engine/transfer/EntryAttributes.h"
#include "core/engine/transfer/EntryCopy.h"
#include "core/engine/transfer/Leftovers.h"
#include "core/engine/transfer/SameEntry.h"
#include "core/engine/transfer/UniqueFd.h"
#include "core/system/TestPause.h"

#include <cerrno>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace karvel::transfer {

namespace {

// Folders nested deeper inside one item are refused (see FolderTransfer.h).
constexpr int kMaxFolderDepth = 256;

// What a copy made, in the order made, relative to the copied folder ("" is the folder);
// a folder with the mode and times it is to have once the move is through.
struct Made
{
    std::string path;
    bool folder;
    mode_t mode = 0;
    timespec times[2] = {};
    Stamp stamp{}; // a file's, taken before its copy
};
using Journal = std::vector<Made>;

bool IsFolderEntry(int dir, const dirent* entry)
{
    if (entry->d_type != DT_UNKNOWN)
        return entry->d_type == DT_DIR;
    struct stat st;
    return ::fstatat(dir, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

bool IsDotOrDotDot(const char* name)
{
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

int OpenFolder(int parent, const std::string& name)
{
    return ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The root of a mount: told by the kernel where it can (bind mounts of one file system too),
// else by a device other than the parent's.
bool IsMountPoint(int folder, const struct stat& st, const dev_t* parentDevice)
{
    struct statx stx;
    if (::statx(folder, "", AT_EMPTY_PATH, 0, &stx) == 0 && (stx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT))
        return (stx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    return parentDevice && st.st_dev != *parentDevice;
}

// A folder whose entries this process may remove (and so take away after their copy).
bool FolderLetsGo(int folder)
{
    return ::faccessat(folder, ".", W_OK | X_OK, AT_EACCESS) == 0;
}

// In a sticky folder only the owner of an entry or of the folder may remove it.
bool OwnerMayRemove(const struct stat& folder, uid_t entryOwner)
{
    const uid_t self = ::geteuid();
    return !(folder.st_mode & S_ISVTX) || self == 0 || folder.st_uid == self || entryOwner == self;
}

class FolderCopier final
{
public:
    // With a journal the copy is the first half of a move: folders stay owner-only until
    // ApplyFolderAttributes, so what is made can always be taken back, and the copy stops
    // at the first entry that could not be taken away from its source afterwards.
    // durable: each file on the disk before its name (merges into a folder that is seen).
    FolderCopier(Existing existing, Journal* journal, std::vector<std::string>* mountPoints, bool durable = false)
        : m_existing(existing), m_journal(journal), m_mountPoints(mountPoints), m_durable(durable)
    {
    }

    // Copies the folder fromParent/fromName to toParent/toName; rel is its place in the journal.
    // For a move, parent is the source parent's state (its right to remove was checked).
    bool Copy(int fromParent, const std::string& fromName, int toParent, const std::string& toName,
              const std::string& rel, const struct stat* parent = nullptr)
    {
        if (m_depth == 0)
            m_rootName = toName.size();
        // The walk holds two descriptors and a path per level: past the limit the item fails
        // (a move then takes back what it made) instead of running out of stack or descriptors.
        if (m_depth >= kMaxFolderDepth || TooLong(rel))
            return false;
        const DepthStep step(m_depth);
        UniqueFd from{OpenFolder(fromParent, fromName)};
        struct stat st;
        if (!from.Ok() || ::fstat(from.fd, &st) != 0)
            return false;
        // Another file system mounted inside the item: a move never reaches into it (its
        // content would be taken from the mount); a copy makes the mount point, empty.
        const bool mountPoint = IsMountPoint(from.fd, st, m_depth == 1 ? nullptr : &m_parentDevice);
        if (mountPoint && (m_journal || m_depth > 1) && m_mountPoints)
            m_mountPoints->push_back(rel.empty() ? "." : rel.substr(1));
        if (mountPoint && m_journal)
            return false;
        const dev_t parentDevice = m_parentDevice;
        m_parentDevice = st.st_dev;
        struct RestoreDevice
        {
            dev_t& device;
            dev_t value;
            ~RestoreDevice() { device = value; }
        } restore{m_parentDevice, parentDevice};
        if (m_journal && !((!parent || OwnerMayRemove(*parent, st.st_uid)) && FolderLetsGo(from.fd)))
            return false;
        // Made owner-only first, so the copy can fill it; its own modes come last.
        const bool made = ::mkdirat(toParent, toName.c_str(), 0700) == 0;
        if (!made && (errno != EEXIST || m_existing == Existing::Refuse))
            return false;
        UniqueFd to{OpenFolder(toParent, toName)};
        if (made && m_journal) // recorded before anything can fail, so it is taken back too
            m_journal->push_back(
                {rel, true, st.st_mode & 07777 & ~mode_t{S_ISUID | S_ISGID}, {st.st_atim, st.st_mtim}});
        struct stat target;
        if (!to.Ok() || ::fstat(to.fd, &target) != 0)
            return false;
        // Owner and attributes at once (a default ACL then reaches what is copied into it);
        // the permission bits last, so that the copy can fill the folder.
        const mode_t mode = made ? KeepOwner(to.fd, st) : 0;
        if (made) {
            KeepExtendedAttributes(from.fd, to.fd, OwnerKept(to.fd, st));
            if (m_journal)
                m_journal->back().mode = mode;
        } else {
            RemoveLeftoversIn(to.fd); // of an earlier copy into this folder, cut short
        }
        const bool ok = (mountPoint && m_depth > 1) || CopyEntries(from, st, to.fd, target.st_dev != st.st_dev, rel);
        if (made && !m_journal) {
            const timespec times[2] = {st.st_atim, st.st_mtim};
            ::fchmod(to.fd, mode);
            ::futimens(to.fd, times);
        }
        return ok;
    }

private:
    bool CopyEntries(UniqueFd& from, const struct stat& folder, int to, bool crossDevice, const std::string& rel)
    {
        DIR* dir = ::fdopendir(from.fd);
        if (!dir)
            return false;
        from.Release();
        bool ok = true;
        errno = 0;
        // Owners need a look only in a sticky folder that is neither ours nor root's to clear.
        const bool checkOwners = m_journal && !OwnerMayRemove(folder, ~uid_t{0});
        while (const dirent* entry = ::readdir(dir)) {
            if (IsDotOrDotDot(entry->d_name))
                continue;
            const std::string name = entry->d_name;
            const std::string childRel = rel + "/" + name;
            if (IsFolderEntry(::dirfd(dir), entry)) {
                ok = Copy(::dirfd(dir), name, to, name, childRel, &folder) && ok;
            } else {
                struct stat child;
                Stamp stamp;
                if (m_journal && ReadStamp({::dirfd(dir), ".", name}, stamp) != 0)
                    stamp = {};
                int result = TooLong(childRel) ? ENAMETOOLONG : 0;
                if (result == 0 && checkOwners &&
                    (::fstatat(::dirfd(dir), name.c_str(), &child, AT_SYMLINK_NOFOLLOW) != 0 ||
                     !OwnerMayRemove(folder, child.st_uid)))
                    result = EPERM;
                if (result == 0)
                    result =
                        CopyEntry({::dirfd(dir), ".", name}, {to, ".", name}, {m_existing, m_durable, crossDevice});
                if (result == 0 && m_journal)
                    m_journal->push_back({childRel, false, 0, {}, stamp});
                ok = result == 0 && ok;
            }
            if (!ok && m_journal)
                break; // a move that cannot be whole is taken back anyway
            errno = 0;
        }
        ok = errno == 0 && ok;
        ::closedir(dir);
        return ok;
    }

    struct DepthStep
    {
        int& depth;
        explicit DepthStep(int& d) : depth(d) { ++depth; }
        ~DepthStep() { --depth; }
    };

    // A move names what it made by paths from the item's parent, which the system takes only
    // up to PATH_MAX.
    bool TooLong(const std::string& rel) const { return m_journal && m_rootName + rel.size() >= PATH_MAX; }

    Existing m_existing;
    Journal* m_journal;
    std::vector<std::string>* m_mountPoints;
    dev_t m_parentDevice = 0;
    int m_depth = 0;
    std::size_t m_rootName = 0;
    bool m_durable;
};

int SyncFileSystemOf(int parent, const std::string& name)
{
    const UniqueFd folder{OpenFolder(parent, name)};
    return folder.Ok() && ::syncfs(folder.fd) == 0 ? 0 : errno;
}

// Removes the entry name inside dir, a folder with all it holds.
void RemoveWhole(int dir, const std::string& name)
{
    if (::unlinkat(dir, name.c_str(), 0) == 0 || (errno != EISDIR && errno != EPERM))
        return;
    UniqueFd folder{OpenFolder(dir, name)};
    if (!folder.Ok())
        return;
    ::fchmod(folder.fd, 0700);
    DIR* listing = ::fdopendir(folder.fd);
    if (!listing)
        return;
    folder.Release();
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(listing))
        if (!IsDotOrDotDot(entry->d_name))
            names.push_back(entry->d_name);
    for (const std::string& child : names)
        RemoveWhole(::dirfd(listing), child);
    ::closedir(listing);
    ::unlinkat(dir, name.c_str(), AT_REMOVEDIR);
}

// Removes what the journal names below parent/name, deepest first. True when all went.
bool RemoveJournal(int parent, const std::string& name, const Journal& journal)
{
    bool ok = true;
    for (auto it = journal.rbegin(); it != journal.rend(); ++it)
        ok = ::unlinkat(parent, (name + it->path).c_str(), it->folder ? AT_REMOVEDIR : 0) == 0 && ok;
    return ok;
}

void ApplyFolderAttributes(int parent, const std::string& name, const Journal& journal)
{
    for (const Made& made : journal) {
        if (made.folder) {
            const std::string path = name + made.path;
            ::fchmodat(parent, path.c_str(), made.mode, 0);
            ::utimensat(parent, path.c_str(), made.times, AT_SYMLINK_NOFOLLOW);
        }
    }
}

// Across file systems: the whole tree is built under a hidden name in the target folder and
// put on the disk, then takes its name, which goes on the disk too, before any of the source
// goes. A copy that fails, or a source that could not be emptied afterwards (a folder that
// lets nobody remove its entries), is taken away again and the source stays whole. Should a
// removal still fail later, the copy of what stayed is taken back: nothing stands twice.
bool MoveTreeAcross(int fromParent, const std::string& name, int toParent, const std::string& toName,
                    std::vector<std::string>* mountPoints)
{
    // The source must be able to go once its copy is complete; else nothing is made at all.
    struct stat parent;
    if (::fstat(fromParent, &parent) != 0 || !FolderLetsGo(fromParent))
        return false;
    Journal journal;
    const std::string hidden = UniqueTempName();
    bool ok = false;
    try {
        ok =
            FolderCopier(Existing::Refuse, &journal, mountPoints).Copy(fromParent, name, toParent, hidden, "", &parent);
    } catch (const std::bad_alloc&) {
        ok = false; // out of memory in a huge tree: taken back like any failed copy
    }
    PauseForTest("folder-built");
    ok = ok && SyncFileSystemOf(toParent, hidden) == 0;
    // A file written to while the tree was copied would lose what was written: all stays.
    for (const Made& made : journal) {
        Stamp now;
        if (ok && !made.folder) {
            const int read = ReadStamp({fromParent, ".", name + made.path}, now);
            ok = read == ENOENT || (read == 0 && SameStamp(made.stamp, now)); // gone: its copy stays
        }
    }
    ok = ok && RenameNoReplace({toParent, ".", hidden}, {toParent, ".", toName}) == 0;
    if (!ok) {
        RemoveJournal(toParent, hidden, journal);
        return false;
    }
    SyncFileSystemOf(toParent, toName); // the name on the disk before the source goes
    PauseForTest("folder-placed");
    bool all = true;
    for (auto it = journal.rbegin(); it != journal.rend(); ++it) {
        const int flags = it->folder ? AT_REMOVEDIR : 0;
        if (::unlinkat(fromParent, (name + it->path).c_str(), flags) == 0 || errno == ENOENT)
            continue;
        all = false;
        ::unlinkat(toParent, (toName + it->path).c_str(), flags); // a folder only when empty
    }
    ApplyFolderAttributes(toParent, toName, journal);
    return all;
}

bool MoveFileAcross(const Place& from, const Place& to)
{
    Stamp before, after;
    if (ReadStamp(from, before) != 0 || CopyEntry(from, to, {Existing::Refuse, true, true}) != 0)
        return false;
    if (ReadStamp(from, after) == 0 && !SameStamp(before, after)) {
        ::unlinkat(to.base, to.Path().c_str(), 0); // written to meanwhile: the source stays whole
        return false;
    }
    if (::unlinkat(from.base, from.Path().c_str(), 0) != 0 && errno != ENOENT) {
        ::unlinkat(to.base, to.Path().c_str(), 0); // the source stays: so must nothing else
        return false;
    }
    return true;
}

bool MoveEntry(int fromParent, const std::string& name, int toParent, const std::string& toName, bool folder,
               std::vector<std::string>* mountPoints);

// Moves every entry of one folder into an existing one, replacing nothing; the emptied
// source folder goes last. What could not be placed stays where it was.
bool MergeInto(int fromParent, const std::string& name, int toParent, const std::string& toName,
               std::vector<std::string>* mountPoints)
{
    UniqueFd from{OpenFolder(fromParent, name)};
    UniqueFd to{OpenFolder(toParent, toName)};
    if (!from.Ok() || !to.Ok())
        return false;
    RemoveLeftoversIn(to.fd); // of an earlier move into this folder, cut short
    DIR* dir = ::fdopendir(from.fd);
    if (!dir)
        return false;
    from.Release();
    bool ok = true;
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (!IsDotOrDotDot(entry->d_name)) {
            const std::string child = entry->d_name;
            ok = MoveEntry(::dirfd(dir), child, to.fd, child, IsFolderEntry(::dirfd(dir), entry), mountPoints) && ok;
        }
        errno = 0;
    }
    ok = errno == 0 && ok;
    ::closedir(dir);
    return ok && ::unlinkat(fromParent, name.c_str(), AT_REMOVEDIR) == 0;
}

bool MoveEntry(int fromParent, const std::string& name, int toParent, const std::string& toName, bool folder,
               std::vector<std::string>* mountPoints)
{
    const Place from{fromParent, ".", name};
    const Place to{toParent, ".", toName};
    const int result = RenameNoReplace(from, to);
    if (result == 0)
        return true;
    struct stat there;
    const bool exists = ::fstatat(toParent, toName.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0;
    if (result == EXDEV && !exists)
        return folder ? MoveTreeAcross(fromParent, name, toParent, toName, mountPoints) : MoveFileAcross(from, to);
    if (!exists || (result != EXDEV && result != EEXIST && result != ENOTEMPTY))
        return false;
    if (folder)
        return S_ISDIR(there.st_mode) && MergeInto(fromParent, name, toParent, toName, mountPoints);
    // The very entry is there already (an interrupted move left it): the source's twin goes.
    return HoldsSameEntry(from, to) && (::unlinkat(fromParent, name.c_str(), 0) == 0 || errno == ENOENT);
}

} // namespace

namespace {

// The parents of a source and a target path, opened, with the entries' own names.
struct Ends
{
    Place from;
    Place to;
    UniqueFd fromParent;
    UniqueFd toParent;

    Ends(const std::string& source, const std::string& target)
        : from(Place::OfPath(source)), to(Place::OfPath(target)),
          fromParent(::open(from.dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)),
          toParent(::open(to.dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC))
    {
    }
    bool Ok() const { return fromParent.Ok() && toParent.Ok(); }
};

} // namespace

bool CopyFolder(const std::string& source, const std::string& target, std::vector<std::string>* mountPoints)
{
    const Ends ends(source, target);
    if (!ends.Ok())
        return false;
    struct stat there;
    if (::fstatat(ends.toParent.fd, ends.to.name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0) {
        // Merged into a folder that is there: file by file, each on the disk before its name.
        return FolderCopier(Existing::Replace, nullptr, mountPoints, true)
            .Copy(ends.fromParent.fd, ends.from.name, ends.toParent.fd, ends.to.name, "");
    }
    // A new folder shows only whole and on the disk: built under a hidden name, then renamed.
    UniqueFd toParent{::openat(ends.toParent.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    const std::string hidden = UniqueTempName();
    bool ok = toParent.Ok() && FolderCopier(Existing::Replace, nullptr, mountPoints)
                                   .Copy(ends.fromParent.fd, ends.from.name, toParent.fd, hidden, "");
    PauseForTest("folder-built");
    ok = ok && SyncFileSystemOf(toParent.fd, hidden) == 0 &&
         RenameNoReplace({toParent.fd, ".", hidden}, {toParent.fd, ".", ends.to.name}) == 0;
    if (!ok) {
        if (toParent.Ok())
            RemoveWhole(toParent.fd, hidden);
        return false;
    }
    PauseForTest("folder-placed");
    return true;
}

bool MoveFolder(const std::string& source, const std::string& target, std::vector<std::string>* mountPoints)
{
    const Ends ends(source, target);
    return ends.Ok() &&
           MoveEntry(ends.fromParent.fd, ends.from.name, ends.toParent.fd, ends.to.name, true, mountPoints);
}

} // namespace karvel::transfer
