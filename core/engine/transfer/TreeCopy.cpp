#include "core/engine/transfer/TreeCopy.h"

#include "core/engine/transfer/EntryAttributes.h"
#include "core/engine/transfer/Leftovers.h"
#include "core/engine/transfer/UniqueFd.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace karvel::transfer {

namespace {

bool IsMountPoint(int folder, const struct stat& st, const dev_t* parentDevice)
{
    struct statx stx;
    if (::statx(folder, "", AT_EMPTY_PATH, 0, &stx) == 0 && (stx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT))
        return (stx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    return parentDevice && st.st_dev != *parentDevice;
}

bool OwnerMayRemove(const struct stat& folder, uid_t entryOwner)
{
    static const uid_t self = ::geteuid();
    return !(folder.st_mode & S_ISVTX) || self == 0 || folder.st_uid == self || entryOwner == self;
}

} // namespace

int OpenFolder(int parent, const char* name)
{
    return ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The root of a mount: told by the kernel where it can (bind mounts of one file system too),

// else by a device other than the parent's.

bool FolderLetsGo(int folder)
{
    return ::faccessat(folder, ".", W_OK | X_OK, AT_EACCESS) == 0;
}

// In a sticky folder only the owner of an entry or of the folder may remove it.

int SyncFileSystemOf(int parent, const std::string& name)
{
    const UniqueFd folder{OpenFolder(parent, name.c_str())};
    return folder.Ok() && ::syncfs(folder.fd) == 0 ? 0 : errno;
}

using Step = TreeVisitor::Step;

FolderCopier::FolderCopier(Existing existing, std::string rootName, MoveNotes* notes,
                           std::vector<std::string>* mountPoints, bool durable, const struct stat* rootParent)
    : m_existing(existing), m_rootName(std::move(rootName)), m_notes(notes), m_mountPoints(mountPoints),
      m_rootParent(rootParent), m_durable(durable)
{
}

Step FolderCopier::EnterFolder(const WalkEntry& entry, FolderVisit& visit)
{
    if (visit.fd < 0)
        return Fail(visit.error);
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
    if (m_notes && parent && !OwnerMayRemove(*parent, st.st_uid))
        return Fail(EPERM);
    if (m_notes && !FolderLetsGo(visit.fd))
        return Fail(errno);
    // Made owner-only first, so the copy can fill it; its own modes come last.
    const char* toName = entry.depth == 0 ? m_rootName.c_str() : entry.name;
    const bool made = ::mkdirat(entry.mirrorParent, toName, 0700) == 0;
    const bool hiddenRoot = m_hidden && entry.depth == 0;
    if (hiddenRoot && !made) {
        m_hiddenRootTaken = errno == EEXIST; // never adopted: the caller chooses another name
        return Fail(errno);
    }
    if (!made && (errno != EEXIST || m_existing == Existing::Refuse))
        return Fail(errno);
    visit.mirror = OpenFolder(entry.mirrorParent, toName);
    struct stat target;
    if (visit.mirror < 0 || ::fstat(visit.mirror, &target) != 0)
        return Fail(errno);
    // The name may have gone to another folder between its making and its opening: only the
    // one made here (the running user's, open to nobody else) is built into.
    if (hiddenRoot && KeepsOwners(visit.mirror) && (target.st_uid != ::geteuid() || (target.st_mode & 077) != 0))
        return Fail();
    if (hiddenRoot)
        m_hiddenRoot = target;
    // Owner and attributes at once (a default ACL then reaches what is copied into it);
    // the permission bits last, so that the copy can fill the folder.
    mode_t mode = 0;
    bool passesAcl = true; // a folder that stood there: not known
    if (made) {
        mode = KeepOwner(visit.mirror, st);
        passesAcl = KeepExtendedAttributes(visit.fd, visit.mirror, OwnerKept(visit.mirror, st));
        if (m_notes)
            m_notes->folders[st.st_ino] = {mode, {st.st_atim, st.st_mtim}};
    } else {
        RemoveLeftoversIn(visit.mirror); // of an earlier copy into this folder, cut short
    }
    visit.tag = (made ? kMade : 0) | (target.st_dev != st.st_dev ? kCrossDevice : 0) | (passesAcl ? 0 : kNoAcl) |
                (mode << kModeShift);
    if (mountPoint && entry.depth > 0) {
        LeaveFolder(entry, visit); // made, empty
        return Step::Skip;
    }
    m_held.Reset(); // its entries come next
    return Step::Enter;
}

Step FolderCopier::File(const WalkEntry& entry)
{
    const FolderVisit& folder = *entry.parentVisit;
    const Place from{entry.parent, ".", entry.name};
    if (m_merge)
        return MergeFile(entry, from, (folder.tag & kCrossDevice) != 0);
    // One look at the file: its stamp for a move, and the facts its copy is made from.
    struct stat st;
    if (::fstatat(entry.parent, entry.name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return Fail(errno);
    // In a sticky folder only its owner (or the folder's) may take it away afterwards.
    if (m_notes && !OwnerMayRemove(folder.st, st.st_uid))
        return Fail(EPERM);
    // A folder made by this copy holds only what the copy put there: no look for the name.
    const bool made = (folder.tag & kMade) != 0;
    if (const int copied = CopyEntryOf(from, st, {entry.mirrorParent, ".", entry.name},
                                       {m_existing, m_durable, (folder.tag & kCrossDevice) != 0, made, made && m_hidden,
                                        (folder.tag & kNoAcl) != 0});
        copied != 0)
        return Fail(copied);
    const Stamp stamp = StampOf(st);
    ++m_files;
    if (m_notes)
        m_notes->files[stamp.inode] = stamp;
    return Step::Enter;
}

Step FolderCopier::LeaveFolder(const WalkEntry& entry, const FolderVisit& visit)
{
    m_held.Reset(); // on in the folder that holds this one
    if ((visit.tag & kMade) && m_staging) {
        // Its files take their names at the flush: its mode and times come after them.
        const timespec times[2] = {visit.st.st_atim, visit.st.st_mtim};
        m_staging->AddFolderSettle(m_held.Of(entry.parent, entry.mirrorParent),
                                   entry.depth == 0 ? m_rootName.c_str() : entry.name,
                                   static_cast<mode_t>(visit.tag >> kModeShift), times);
    } else if (visit.tag & kMade) {
        // A move's folders take their modes once it is through; their times are final now.
        if (!m_notes)
            ::fchmod(visit.mirror, static_cast<mode_t>(visit.tag >> kModeShift));
        const timespec times[2] = {visit.st.st_atim, visit.st.st_mtim};
        ::futimens(visit.mirror, times);
    }
    return Step::Enter;
}

// A file merged into a folder that stood there, as planned. One the plan does not know
// (new in the source) is not copied: nothing of it would be on record.
Step FolderCopier::MergeFile(const WalkEntry& entry, const Place& from, bool crossDevice)
{
    const std::string inside = entry.walk.PathBelowRoot(entry.name);
    const auto step = m_merge->find(inside);
    if (step == m_merge->end())
        return Fail();
    const NameStep planned = step->second.step;
    const std::string& as = step->second.as;
    if (planned == NameStep::KeepBoth) {
        if (m_staging) {
            const int staged = StageMergeFile(entry, planned, inside, as.c_str());
            return staged == 0 ? Step::Enter : Fail(staged);
        }
        if (const int copied = CopyEntry(from, {entry.mirrorParent, ".", as}, {Existing::Refuse, true, crossDevice}))
            return Fail(copied);
        return Step::Enter;
    }
    const bool copies = planned == NameStep::Put || planned == NameStep::ReplaceOwn || planned == NameStep::KeepAside;
    if (m_staging && copies) {
        const int staged = StageMergeFile(entry, planned, inside);
        return staged == 0 ? Step::Enter : Fail(staged);
    }
    if (planned == NameStep::KeepAside) {
        m_replacing.push_back(inside);
        return Step::Enter;
    }
    if (copies) {
        const Existing existing = planned == NameStep::Put ? Existing::Refuse : Existing::Replace;
        if (const int copied = CopyEntry(from, {entry.mirrorParent, ".", entry.name}, {existing, true, crossDevice}))
            return Fail(copied);
        return Step::Enter;
    }
    if (planned == NameStep::FoundInPlace || planned == NameStep::Leave)
        return Step::Enter;
    return Fail();
}

int FolderCopier::StageMergeFile(const WalkEntry& entry, NameStep step, const std::string& inside, const char* as)
{
    struct stat st;
    if (::fstatat(entry.parent, entry.name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    const auto& folders = m_held.Of(entry.parent, entry.mirrorParent);
    return m_staging->AddFileCopy(folders, entry.name, st, step != NameStep::Put,
                                  step == NameStep::KeepAside ? m_keeper->HandOver(inside) : MergeNotes::KeepHooks{},
                                  as);
}

Step FolderCopier::Fail(int error)
{
    m_first.Note(error != 0 ? error : kUnnamedFailure);
    return m_notes ? Step::Stop : Step::Skip; // a move that cannot be whole is taken back anyway
}

Step UnchangedSinceCopy::EnterFolder(const WalkEntry&, FolderVisit& visit)
{
    m_ok = visit.fd >= 0 && m_notes.folders.count(visit.st.st_ino) == 1;
    return m_ok ? Step::Enter : Step::Stop;
}

Step UnchangedSinceCopy::File(const WalkEntry& entry)
{
    Stamp now;
    const int read = ReadStamp({entry.parent, ".", entry.name}, now);
    if (read == ENOENT)
        return Step::Enter; // gone: its copy stays
    const auto copied = m_notes.files.find(now.inode);
    m_ok = read == 0 && copied != m_notes.files.end() && SameStamp(copied->second, now);
    return m_ok ? Step::Enter : Step::Stop;
}

Step SourceRemoval::EnterFolder(const WalkEntry& entry, FolderVisit& visit)
{
    visit.mirror = OpenFolder(entry.mirrorParent, entry.depth == 0 ? m_copyName.c_str() : entry.name);
    if (visit.fd < 0 || visit.mirror < 0)
        m_all = false; // not copied: stays
    return Step::Enter;
}

Step SourceRemoval::File(const WalkEntry& entry)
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

Step SourceRemoval::LeaveFolder(const WalkEntry& entry, const FolderVisit& visit)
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

} // namespace karvel::transfer
