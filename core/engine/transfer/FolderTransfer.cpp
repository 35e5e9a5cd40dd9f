#include "core/engine/transfer/FolderTransfer.h"

#include "core/engine/transfer/EntryAttributes.h"
#include "core/engine/transfer/EntryCopy.h"
#include "core/engine/transfer/Leftovers.h"
#include "core/engine/transfer/MergePlan.h"
#include "core/engine/transfer/SameEntry.h"
#include "core/engine/transfer/TreeWalk.h"
#include "core/engine/transfer/UniqueFd.h"
#include "core/system/TestPause.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace karvel::transfer {

namespace {

int OpenFolder(int parent, const char* name)
{
    return ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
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

// What a move's copy keeps to finish the move, by the source's inode (a moved tree lies on one
// file system: a mount inside stops the move): each file's stamp taken before its copy, and
// the mode and times each folder made is to have once the move is through.
struct MoveNotes
{
    struct Folder
    {
        mode_t mode;
        timespec times[2];
    };
    std::unordered_map<ino_t, Stamp> files;
    std::unordered_map<ino_t, Folder> folders;
};

using Step = TreeVisitor::Step;

// Copies a folder tree into the walk's mirror. For a move (notes given) the folders stay
// owner-only until the move is through, so what is made can always be taken back, and the
// copy stops at the first entry that could not be taken away from its source afterwards.
// durable: each file on the disk before its name (merges into a folder that is seen).
class FolderCopier final : public TreeVisitor
{
public:
    // rootName: the name the copied folder takes in the target; rootParent, for a move, the
    // source parent's state (its right to remove was checked).
    FolderCopier(Existing existing, std::string rootName, MoveNotes* notes, std::vector<std::string>* mountPoints,
                 bool durable = false, const struct stat* rootParent = nullptr)
        : m_existing(existing), m_rootName(std::move(rootName)), m_notes(notes), m_mountPoints(mountPoints),
          m_rootParent(rootParent), m_durable(durable)
    {
    }

    bool Ok() const { return m_ok; }

    Step EnterFolder(const WalkEntry& entry, FolderVisit& visit) override
    {
        if (visit.fd < 0)
            return Fail();
        const struct stat& st = visit.st;
        // Another file system mounted inside the item: a move never reaches into it (its
        // content would be taken from the mount); a copy makes the mount point, empty.
        const bool mountPoint = IsMountPoint(visit.fd, st, entry.parentVisit ? &entry.parentVisit->st.st_dev : nullptr);
        if (mountPoint && (m_notes || entry.depth > 0) && m_mountPoints) {
            const std::string path = entry.walk.PathBelowRoot(entry.name);
            m_mountPoints->push_back(path.empty() ? "." : path);
        }
        if (mountPoint && m_notes)
            return Fail();
        const struct stat* parent = entry.parentVisit ? &entry.parentVisit->st : m_rootParent;
        if (m_notes && !((!parent || OwnerMayRemove(*parent, st.st_uid)) && FolderLetsGo(visit.fd)))
            return Fail();
        // Made owner-only first, so the copy can fill it; its own modes come last.
        const char* toName = entry.depth == 0 ? m_rootName.c_str() : entry.name;
        const bool made = ::mkdirat(entry.mirrorParent, toName, 0700) == 0;
        if (!made && (errno != EEXIST || m_existing == Existing::Refuse))
            return Fail();
        visit.mirror = OpenFolder(entry.mirrorParent, toName);
        struct stat target;
        if (visit.mirror < 0 || ::fstat(visit.mirror, &target) != 0)
            return Fail();
        // Owner and attributes at once (a default ACL then reaches what is copied into it);
        // the permission bits last, so that the copy can fill the folder.
        mode_t mode = 0;
        if (made) {
            mode = KeepOwner(visit.mirror, st);
            KeepExtendedAttributes(visit.fd, visit.mirror, OwnerKept(visit.mirror, st));
            if (m_notes)
                m_notes->folders[st.st_ino] = {mode, {st.st_atim, st.st_mtim}};
        } else {
            RemoveLeftoversIn(visit.mirror); // of an earlier copy into this folder, cut short
        }
        visit.tag = (made ? kMade : 0) | (target.st_dev != st.st_dev ? kCrossDevice : 0) | (mode << kModeShift);
        if (mountPoint && entry.depth > 0) {
            LeaveFolder(entry, visit); // made, empty
            return Step::Skip;
        }
        return Step::Enter;
    }

    // A merge follows its plan; the files it replaces are kept aside once the walk is through
    // (paths inside the folder).
    void SetMerge(const MergePlan* plan) { m_merge = plan; }
    const std::vector<std::string>& Replacing() const { return m_replacing; }

    Step File(const WalkEntry& entry) override
    {
        const FolderVisit& folder = *entry.parentVisit;
        const Place from{entry.parent, ".", entry.name};
        if (m_merge)
            return MergeFile(entry, from, (folder.tag & kCrossDevice) != 0);
        Stamp stamp;
        int result = m_notes ? ReadStamp(from, stamp) : 0;
        // Owners need a look only in a sticky folder that is neither ours nor root's to clear.
        struct stat child;
        if (result == 0 && m_notes && !OwnerMayRemove(folder.st, ~uid_t{0}) &&
            (::fstatat(entry.parent, entry.name, &child, AT_SYMLINK_NOFOLLOW) != 0 ||
             !OwnerMayRemove(folder.st, child.st_uid)))
            result = EPERM;
        if (result == 0)
            result = CopyEntry(from, {entry.mirrorParent, ".", entry.name},
                               {m_existing, m_durable, (folder.tag & kCrossDevice) != 0});
        if (result != 0)
            return Fail();
        if (m_notes)
            m_notes->files[stamp.inode] = stamp;
        return Step::Enter;
    }

    Step LeaveFolder(const WalkEntry&, const FolderVisit& visit) override
    {
        if (visit.tag & kMade) {
            // A move's folders take their modes once it is through; their times are final now.
            if (!m_notes)
                ::fchmod(visit.mirror, static_cast<mode_t>(visit.tag >> kModeShift));
            const timespec times[2] = {visit.st.st_atim, visit.st.st_mtim};
            ::futimens(visit.mirror, times);
        }
        return Step::Enter;
    }

private:
    // A file merged into a folder that stood there, as planned. One the plan does not know
    // (new in the source) is not copied: nothing of it would be on record.
    Step MergeFile(const WalkEntry& entry, const Place& from, bool crossDevice)
    {
        const std::string inside = entry.walk.PathBelowRoot(entry.name);
        const auto step = m_merge->find(inside);
        if (step == m_merge->end())
            return Fail();
        switch (step->second) {
        case MergeStep::Put:
        case MergeStep::Replace:
            if (CopyEntry(from, {entry.mirrorParent, ".", entry.name},
                          {step->second == MergeStep::Put ? Existing::Refuse : Existing::Replace, true, crossDevice}) !=
                0)
                return Fail();
            return Step::Enter;
        case MergeStep::Leave:
            return Step::Enter;
        case MergeStep::Refuse:
            return Fail();
        case MergeStep::Keep:
            m_replacing.push_back(inside);
            return Step::Enter;
        }
        return Fail();
    }

    static constexpr std::uint32_t kMade = 1;
    static constexpr std::uint32_t kCrossDevice = 2;
    static constexpr int kModeShift = 2;

    Step Fail()
    {
        m_ok = false;
        return m_notes ? Step::Stop : Step::Skip; // a move that cannot be whole is taken back anyway
    }

    Existing m_existing;
    std::string m_rootName;
    MoveNotes* m_notes;
    std::vector<std::string>* m_mountPoints;
    const struct stat* m_rootParent;
    bool m_durable;
    bool m_ok = true;
    const MergePlan* m_merge = nullptr;
    std::vector<std::string> m_replacing;
};

// A moved tree's source, checked before the copy takes its name: every file is as it was when
// it was copied (a file written to meanwhile would lose what was written) and nothing was
// added that the copy lacks.
class UnchangedSinceCopy final : public TreeVisitor
{
public:
    explicit UnchangedSinceCopy(const MoveNotes& notes) : m_notes(notes) {}
    bool Ok() const { return m_ok; }

    Step EnterFolder(const WalkEntry&, FolderVisit& visit) override
    {
        m_ok = visit.fd >= 0 && m_notes.folders.count(visit.st.st_ino) == 1;
        return m_ok ? Step::Enter : Step::Stop;
    }
    Step File(const WalkEntry& entry) override
    {
        Stamp now;
        const int read = ReadStamp({entry.parent, ".", entry.name}, now);
        if (read == ENOENT)
            return Step::Enter; // gone: its copy stays
        const auto copied = m_notes.files.find(now.inode);
        m_ok = read == 0 && copied != m_notes.files.end() && SameStamp(copied->second, now);
        return m_ok ? Step::Enter : Step::Stop;
    }
    Step LeaveFolder(const WalkEntry&, const FolderVisit&) override { return Step::Enter; }

private:
    const MoveNotes& m_notes;
    bool m_ok = true;
};

// A moved tree's source taken away, deepest first, once its copy stands under its name; the
// copy's folders then take their modes. What cannot go takes its copy back: nothing stands
// twice (a folder's copy only when empty).
class SourceRemoval final : public TreeVisitor
{
public:
    SourceRemoval(const MoveNotes& notes, std::string copyName) : m_notes(notes), m_copyName(std::move(copyName)) {}
    bool All() const { return m_all; }

    Step EnterFolder(const WalkEntry& entry, FolderVisit& visit) override
    {
        visit.mirror = OpenFolder(entry.mirrorParent, entry.depth == 0 ? m_copyName.c_str() : entry.name);
        if (visit.fd < 0 || visit.mirror < 0)
            m_all = false; // not copied: stays
        return Step::Enter;
    }
    Step File(const WalkEntry& entry) override
    {
        // The listing's inode serves; a file system that lists others is asked.
        if (m_notes.files.count(entry.inode) == 0) {
            struct stat st;
            if (::fstatat(entry.parent, entry.name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                m_all = m_all && errno == ENOENT;
                return Step::Enter;
            }
            if (m_notes.files.count(st.st_ino) == 0) {
                m_all = false; // came after the copy: stays where it is
                return Step::Enter;
            }
        }
        if (::unlinkat(entry.parent, entry.name, 0) == 0 || errno == ENOENT)
            return Step::Enter;
        m_all = false;
        ::unlinkat(entry.mirrorParent, entry.name, 0);
        return Step::Enter;
    }
    Step LeaveFolder(const WalkEntry& entry, const FolderVisit& visit) override
    {
        if (::unlinkat(entry.parent, entry.name, AT_REMOVEDIR) != 0 && errno != ENOENT) {
            m_all = false;
            ::unlinkat(entry.mirrorParent, entry.depth == 0 ? m_copyName.c_str() : entry.name, AT_REMOVEDIR);
        }
        if (const auto made = m_notes.folders.find(visit.st.st_ino); made != m_notes.folders.end()) {
            ::fchmod(visit.mirror, made->second.mode);
            ::futimens(visit.mirror, made->second.times);
        }
        return Step::Enter;
    }

private:
    const MoveNotes& m_notes;
    std::string m_copyName;
    bool m_all = true;
};

int SyncFileSystemOf(int parent, const std::string& name)
{
    const UniqueFd folder{OpenFolder(parent, name.c_str())};
    return folder.Ok() && ::syncfs(folder.fd) == 0 ? 0 : errno;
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
    MoveNotes notes;
    const std::string hidden = UniqueTempName();
    bool ok = false;
    try {
        FolderCopier copier(Existing::Refuse, hidden, &notes, mountPoints, false, &parent);
        ok = TreeWalk::Run(fromParent, name, toParent, copier) && copier.Ok();
        PauseForTest("folder-built");
        ok = ok && SyncFileSystemOf(toParent, hidden) == 0;
        UnchangedSinceCopy unchanged(notes);
        ok = ok && TreeWalk::Run(fromParent, name, -1, unchanged) && unchanged.Ok();
    } catch (const std::bad_alloc&) {
        ok = false; // out of memory in a huge tree: taken back like any failed copy
    }
    ok = ok && RenameNoReplace({toParent, ".", hidden}, {toParent, ".", toName}) == 0;
    if (!ok) {
        RemoveTree(toParent, hidden);
        return false;
    }
    SyncFileSystemOf(toParent, toName); // the name on the disk before the source goes
    PauseForTest("folder-placed");
    SourceRemoval removal(notes, toName);
    const bool walked = TreeWalk::Run(fromParent, name, toParent, removal);
    return walked && removal.All();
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

// What is in an entry's way when it is moved into an existing folder.
struct InTheWay
{
    int result; // of the rename that was tried
    bool exists;
    struct stat there;
};

InTheWay TryRename(const Place& from, const Place& to)
{
    InTheWay way{RenameNoReplace(from, to), false, {}};
    if (way.result != 0)
        way.exists = ::fstatat(to.base, to.name.c_str(), &way.there, AT_SYMLINK_NOFOLLOW) == 0;
    return way;
}

bool MoveOtherEntry(const Place& from, const Place& to, const InTheWay& way)
{
    if (way.result == 0)
        return true;
    if (way.result == EXDEV && !way.exists)
        return MoveFileAcross(from, to);
    if (!way.exists || (way.result != EXDEV && way.result != EEXIST && way.result != ENOTEMPTY))
        return false;
    // The very entry is there already (an interrupted move left it): the source's twin goes.
    return HoldsSameEntry(from, to) && (::unlinkat(from.base, from.name.c_str(), 0) == 0 || errno == ENOENT);
}

// Moves every entry of a folder into an existing one, replacing nothing, walking on into the
// folders both hold; each emptied source folder goes after its entries. What could not be
// placed stays where it was.
class Merge final : public TreeVisitor
{
public:
    Merge(std::string rootName, std::vector<std::string>* mountPoints)
        : m_rootName(std::move(rootName)), m_mountPoints(mountPoints)
    {
    }
    bool Ok() const { return m_ok; }

    Step EnterFolder(const WalkEntry& entry, FolderVisit& visit) override
    {
        const Place from{entry.parent, ".", entry.name};
        const Place to{entry.mirrorParent, ".", entry.depth == 0 ? m_rootName : entry.name};
        if (entry.depth > 0) {
            const InTheWay way = TryRename(from, to);
            if (way.result == 0)
                return Step::Skip;
            if (way.result == EXDEV && !way.exists) {
                m_ok = MoveTreeAcross(entry.parent, entry.name, entry.mirrorParent, entry.name, m_mountPoints) && m_ok;
                return Step::Skip;
            }
            if (!way.exists || !S_ISDIR(way.there.st_mode) ||
                (way.result != EXDEV && way.result != EEXIST && way.result != ENOTEMPTY))
                return Fail();
        }
        visit.mirror = OpenFolder(to.base, to.name.c_str());
        if (visit.fd < 0 || visit.mirror < 0)
            return Fail();
        RemoveLeftoversIn(visit.mirror); // of an earlier move into this folder, cut short
        return Step::Enter;
    }
    Step File(const WalkEntry& entry) override
    {
        const Place from{entry.parent, ".", entry.name};
        const Place to{entry.mirrorParent, ".", entry.name};
        m_ok = MoveOtherEntry(from, to, TryRename(from, to)) && m_ok;
        return Step::Enter;
    }
    Step LeaveFolder(const WalkEntry& entry, const FolderVisit&) override
    {
        m_ok = ::unlinkat(entry.parent, entry.name, AT_REMOVEDIR) == 0 && m_ok;
        return Step::Enter;
    }

private:
    Step Fail()
    {
        m_ok = false;
        return Step::Skip;
    }

    std::string m_rootName;
    std::vector<std::string>* m_mountPoints;
    bool m_ok = true;
};

bool MergeInto(int fromParent, const std::string& name, int toParent, const std::string& toName,
               std::vector<std::string>* mountPoints)
{
    Merge merge(toName, mountPoints);
    return TreeWalk::Run(fromParent, name, toParent, merge) && merge.Ok();
}

// A folder moved: a rename where it can, a copy across file systems, a merge into a folder
// that is there.
bool MoveFolderAt(int fromParent, const std::string& name, int toParent, const std::string& toName,
                  std::vector<std::string>* mountPoints)
{
    const InTheWay way = TryRename({fromParent, ".", name}, {toParent, ".", toName});
    if (way.result == 0)
        return true;
    if (way.result == EXDEV && !way.exists)
        return MoveTreeAcross(fromParent, name, toParent, toName, mountPoints);
    if (!way.exists || (way.result != EXDEV && way.result != EEXIST && way.result != ENOTEMPTY))
        return false;
    return S_ISDIR(way.there.st_mode) && MergeInto(fromParent, name, toParent, toName, mountPoints);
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

// One file a merge replaces, its record on the disk: the copy made and on the disk first, then
// the old file kept aside, then the copy takes the name, so the name is empty only between two
// renames.
bool ReplaceKeptFile(const Place& from, const Place& to, const std::string& inside, MergeNotes& merge)
{
    StagedCopy staged;
    if (StageCopy(from, to, {Existing::Replace, true, std::nullopt}, staged) != 0)
        return false;
    staged.existing = Existing::Refuse; // the name is free once the old file is aside
    if ((staged.file.Ok() && ::fsync(staged.file.fd) != 0) || merge.PutAside(inside) != 0) {
        DropStagedCopy(staged);
        return false;
    }
    PauseForTest("merge-kept");
    if (PublishCopy(staged) != 0) {
        merge.TakeBack(inside);
        return false;
    }
    const UniqueFd folder{::openat(to.base, to.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    return folder.Ok() && ::fsync(folder.fd) == 0;
}

bool ReplaceKept(const std::string& source, const std::string& target, const std::vector<std::string>& replacing,
                 MergeNotes& merge)
{
    bool ok = true;
    for (const std::string& inside : replacing)
        ok = ReplaceKeptFile(Place::OfPath(source + "/" + inside), Place::OfPath(target + "/" + inside), inside,
                             merge) &&
             ok;
    return ok;
}

} // namespace

bool CopyFolder(const std::string& source, const std::string& target, std::vector<std::string>* mountPoints,
                MergeNotes* merge)
{
    const Ends ends(source, target);
    if (!ends.Ok())
        return false;
    struct stat there;
    if (::fstatat(ends.toParent.fd, ends.to.name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0) {
        // Merged into a folder that is there: file by file, each on the disk before its name.
        // With notes, everything is decided and on record before the first name changes.
        MergePlan plan;
        if (merge) {
            const UniqueFd folder{::openat(ends.toParent.fd, ends.to.name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)};
            if (!folder.Ok() || !PlanMerge(ends.fromParent.fd, ends.from.name, folder.fd, *merge, plan))
                return false;
            merge->Commit();
        }
        FolderCopier copier(Existing::Replace, ends.to.name, nullptr, mountPoints, true);
        if (merge)
            copier.SetMerge(&plan);
        const bool walked = TreeWalk::Run(ends.fromParent.fd, ends.from.name, ends.toParent.fd, copier);
        PauseForTest("merge-copied");
        const bool replaced = !merge || ReplaceKept(source, target, copier.Replacing(), *merge);
        return walked && copier.Ok() && replaced;
    }
    // A new folder shows only whole and on the disk: built under a hidden name, then renamed.
    UniqueFd toParent{::openat(ends.toParent.fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    const std::string hidden = UniqueTempName();
    FolderCopier copier(Existing::Replace, hidden, nullptr, mountPoints);
    bool ok = toParent.Ok() && TreeWalk::Run(ends.fromParent.fd, ends.from.name, toParent.fd, copier) && copier.Ok();
    PauseForTest("folder-built");
    ok = ok && SyncFileSystemOf(toParent.fd, hidden) == 0 &&
         RenameNoReplace({toParent.fd, ".", hidden}, {toParent.fd, ".", ends.to.name}) == 0;
    if (!ok) {
        if (toParent.Ok())
            RemoveTree(toParent.fd, hidden);
        return false;
    }
    PauseForTest("folder-placed");
    return true;
}

bool MoveFolder(const std::string& source, const std::string& target, std::vector<std::string>* mountPoints)
{
    const Ends ends(source, target);
    return ends.Ok() && MoveFolderAt(ends.fromParent.fd, ends.from.name, ends.toParent.fd, ends.to.name, mountPoints);
}

} // namespace karvel::transfer
