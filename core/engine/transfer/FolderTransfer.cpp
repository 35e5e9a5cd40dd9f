#include "core/engine/transfer/FolderTransfer.h"

#include "core/engine/transfer/EntryAttributes.h"
#include "core/engine/transfer/EntryCopy.h"
#include "core/engine/transfer/FirstError.h"
#include "core/engine/transfer/Leftovers.h"
#include "core/engine/transfer/MergePlan.h"
#include "core/engine/transfer/SameEntry.h"
#include "core/engine/transfer/StagedTree.h"
#include "core/engine/transfer/TreeCopy.h"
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

const std::shared_ptr<const FolderPair>& HeldFolders::Of(int from, int to)
{
    if (!m_pair) {
        auto pair = std::make_shared<FolderPair>();
        pair->from = UniqueFd(::fcntl(from, F_DUPFD_CLOEXEC, 0));
        pair->to = UniqueFd(to >= 0 ? ::fcntl(to, F_DUPFD_CLOEXEC, 0) : -1);
        m_pair = std::move(pair);
    }
    return m_pair;
}

namespace {

// Across file systems, at once: the whole tree is built under a hidden name in the target
// folder and put on the disk, then takes its name, which goes on the disk too, before any of
// the source goes. A copy that fails, or a source that could not be emptied afterwards (a
// folder that lets nobody remove its entries), is taken away again and the source stays
// whole. Should a removal still fail later, the copy of what stayed is taken back: nothing
// stands twice.
// Each part below returns 0 or why it failed (see FirstError.h).
int MoveTreeAcross(int fromParent, const std::string& name, int toParent, const std::string& toName,
                   std::vector<std::string>* mountPoints)
{
    std::unique_ptr<StagedTree> tree;
    if (const int built = StagedTree::Build(fromParent, name, toParent, toName, true, mountPoints, tree))
        return built;
    if (const int synced = tree->Sync()) {
        tree->Drop();
        return synced;
    }
    if (const int named = tree->Name())
        return named;
    tree->Sync(); // the name on the disk before the source goes
    return tree->RemoveSource();
}

int MoveFileAcross(const Place& from, const Place& to)
{
    Stamp before, after;
    if (const int read = ReadStamp(from, before))
        return read;
    if (const int copied = CopyEntry(from, to, {Existing::Refuse, true, true}))
        return copied;
    if (ReadStamp(from, after) == 0 && !SameStamp(before, after)) {
        ::unlinkat(to.base, to.Path().c_str(), 0); // written to meanwhile: the source stays whole
        return kUnnamedFailure;
    }
    if (::unlinkat(from.base, from.Path().c_str(), 0) != 0 && errno != ENOENT) {
        const int error = errno;
        ::unlinkat(to.base, to.Path().c_str(), 0); // the source stays: so must nothing else
        return error;
    }
    return 0;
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

int MoveOtherEntry(const Place& from, const Place& to, const InTheWay& way)
{
    if (way.result == 0)
        return 0;
    if (way.result == EXDEV && !way.exists)
        return MoveFileAcross(from, to);
    if (!way.exists || (way.result != EXDEV && way.result != EEXIST && way.result != ENOTEMPTY))
        return way.result;
    // The very entry is there already (an interrupted move left it): the source's twin goes.
    if (!HoldsSameEntry(from, to))
        return way.result == EXDEV ? EEXIST : way.result;
    return ::unlinkat(from.base, from.name.c_str(), 0) == 0 || errno == ENOENT ? 0 : errno;
}

// Moves every entry of a folder into an existing one, replacing nothing, walking on into the
// folders both hold; each emptied source folder goes after its entries. What could not be
// placed stays where it was.
class Merge final : public TreeVisitor
{
public:
    // plan: each entry decided beforehand (and notes to put aside what is replaced), or nullptr.
    Merge(std::string rootName, std::vector<std::string>* mountPoints, const MergePlan* plan, MergeNotes* notes)
        : m_rootName(std::move(rootName)), m_mountPoints(mountPoints), m_plan(plan, notes)
    {
    }
    int Error() const { return m_first.Error(); }

    Step EnterFolder(const WalkEntry& entry, FolderVisit& visit) override
    {
        const Place from{entry.parent, ".", entry.name};
        const Place to{entry.mirrorParent, ".", entry.depth == 0 ? m_rootName : entry.name};
        if (entry.depth > 0 && m_plan.Stays(entry))
            return m_plan.Refused(entry) ? Fail(EEXIST) : Step::Skip;
        if (entry.depth > 0) {
            const InTheWay way = TryRename(from, to);
            if (way.result == 0)
                return Step::Skip;
            if (way.result == EXDEV && !way.exists) {
                m_first.Note(MoveTreeAcross(entry.parent, entry.name, entry.mirrorParent, entry.name, m_mountPoints));
                return Step::Skip;
            }
            if (!way.exists || (way.result != EXDEV && way.result != EEXIST && way.result != ENOTEMPTY))
                return Fail(way.result);
            if (!S_ISDIR(way.there.st_mode))
                return Fail(ENOTDIR);
        }
        if (visit.fd < 0)
            return Fail(visit.error);
        visit.mirror = OpenFolder(to.base, to.name.c_str());
        if (visit.mirror < 0)
            return Fail(errno);
        RemoveLeftoversIn(visit.mirror); // of an earlier move into this folder, cut short
        return Step::Enter;
    }
    Step File(const WalkEntry& entry) override
    {
        const Place from{entry.parent, ".", entry.name};
        if (m_plan.Stays(entry)) {
            if (m_plan.Refused(entry))
                m_first.Note(EEXIST);
            return Step::Enter;
        }
        const Place to{entry.mirrorParent, ".", m_plan.NameOf(entry)};
        if (const int aside = m_plan.PutAside(entry))
            return Fail(aside);
        const int moved = MoveOtherEntry(from, to, TryRename(from, to));
        if (moved != 0)
            m_plan.TakeBack(entry);
        m_first.Note(moved);
        return Step::Enter;
    }
    Step LeaveFolder(const WalkEntry& entry, const FolderVisit&) override
    {
        if (::unlinkat(entry.parent, entry.name, AT_REMOVEDIR) != 0 && !(errno == ENOTEMPTY && m_plan.AnyLeft()))
            m_first.Note(errno);
        return Step::Enter;
    }

private:
    Step Fail(int error)
    {
        m_first.Note(error != 0 ? error : kUnnamedFailure);
        return Step::Skip;
    }

    std::string m_rootName;
    std::vector<std::string>* m_mountPoints;
    PlannedMerge m_plan;
    FirstError m_first;
};

// A walk broken off without a failure of its own parts fails the folder all the same.
int WalkResult(bool walked, int partsError)
{
    return partsError != 0 ? partsError : walked ? 0 : kUnnamedFailure;
}

// With notes, every entry is decided and on record before the first name changes.
int PlanMoveMerge(int fromParent, const std::string& name, int toParent, const std::string& toName, MergeNotes* notes,
                  MergePlan& plan)
{
    if (!notes)
        return 0;
    const UniqueFd folder{::openat(toParent, toName.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW)};
    if (!folder.Ok())
        return errno;
    if (!PlanMerge(fromParent, name, folder.fd, *notes, plan, true))
        return kUnnamedFailure;
    notes->Commit();
    return 0;
}

int MergeInto(int fromParent, const std::string& name, int toParent, const std::string& toName,
              std::vector<std::string>* mountPoints, MergeNotes* notes)
{
    MergePlan plan;
    if (const int planned = PlanMoveMerge(fromParent, name, toParent, toName, notes, plan))
        return planned;
    Merge merge(toName, mountPoints, notes ? &plan : nullptr, notes);
    const bool walked = TreeWalk::Run(fromParent, name, toParent, merge);
    return WalkResult(walked, merge.Error());
}

// A folder moved: a rename where it can, a copy across file systems, a merge into a folder
// that is there.
int MoveFolderAt(int fromParent, const std::string& name, int toParent, const std::string& toName,
                 std::vector<std::string>* mountPoints, MergeNotes* notes)
{
    const InTheWay way = TryRename({fromParent, ".", name}, {toParent, ".", toName});
    if (way.result == 0)
        return 0;
    if (way.result == EXDEV && !way.exists)
        return MoveTreeAcross(fromParent, name, toParent, toName, mountPoints);
    if (!way.exists || (way.result != EXDEV && way.result != EEXIST && way.result != ENOTEMPTY))
        return way.result;
    if (!S_ISDIR(way.there.st_mode))
        return ENOTDIR;
    return MergeInto(fromParent, name, toParent, toName, mountPoints, notes);
}

// A merge across file systems through a run's batch: each file is staged as a loose file's
// move, each folder the bin lacks as a whole tree, and each source folder goes after its
// entries, all at the flush. What is refused now stays in its source and fails the folder.
class StagedMerge final : public TreeVisitor
{
public:
    StagedMerge(std::string rootName, FolderStaging& staging, std::vector<std::string>* mountPoints,
                const MergePlan* plan, MergeNotes* notes)
        : m_rootName(std::move(rootName)), m_staging(staging), m_mountPoints(mountPoints), m_plan(plan, notes)
    {
    }
    int Error() const { return m_first.Error(); }

    Step EnterFolder(const WalkEntry& entry, FolderVisit& visit) override
    {
        const std::string& toName = entry.depth == 0 ? m_rootName : std::string(entry.name);
        if (entry.depth > 0 && m_plan.Stays(entry))
            return m_plan.Refused(entry) ? Fail(EEXIST) : Step::Skip;
        if (entry.depth > 0) {
            struct stat there;
            if (::fstatat(entry.mirrorParent, entry.name, &there, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno != ENOENT)
                    return Fail(errno);
                std::unique_ptr<StagedTree> tree;
                if (const int built = StagedTree::Build(entry.parent, entry.name, entry.mirrorParent, entry.name, true,
                                                        m_mountPoints, tree))
                    return Fail(built);
                return Noted(m_staging.AddTree(std::move(tree)), Step::Skip);
            }
            if (!S_ISDIR(there.st_mode))
                return Fail(ENOTDIR);
        }
        if (visit.fd < 0)
            return Fail(visit.error);
        visit.mirror = OpenFolder(entry.mirrorParent, toName.c_str());
        if (visit.mirror < 0)
            return Fail(errno);
        RemoveLeftoversIn(visit.mirror); // of an earlier move into this folder, cut short
        m_folders.Reset();               // its entries come next: their own pair
        return Step::Enter;
    }
    Step File(const WalkEntry& entry) override
    {
        if (m_plan.Stays(entry))
            return Noted(m_plan.Refused(entry) ? EEXIST : 0, Step::Enter);
        struct stat st; // what fails stays in its source
        if (::fstatat(entry.parent, entry.name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            return Noted(errno, Step::Enter);
        const std::string as = m_plan.NameOf(entry);
        return Noted(m_staging.AddFileMove(m_folders.Of(entry.parent, entry.mirrorParent), entry.name, st,
                                           as == entry.name ? nullptr : as.c_str(), m_plan.HandOver(entry)),
                     Step::Enter);
    }
    Step LeaveFolder(const WalkEntry& entry, const FolderVisit&) override
    {
        m_folders.Reset(); // the pair of the folder left is done with
        m_staging.AddFolderRemoval(m_folders.Of(entry.parent, entry.mirrorParent), entry.name, m_plan.AnyLeft());
        return Step::Enter;
    }

private:
    // A part's result noted (0: done); the walk goes on with next.
    Step Noted(int result, Step next)
    {
        m_first.Note(result);
        return next;
    }
    Step Fail(int error) { return Noted(error != 0 ? error : kUnnamedFailure, Step::Skip); }

    std::string m_rootName;
    FolderStaging& m_staging;
    std::vector<std::string>* m_mountPoints;
    PlannedMerge m_plan;
    HeldFolders m_folders;
    FirstError m_first;
};

// A folder moved through a run's batch: on one file system at once (its record first); across
// file systems staged, whole or as a merge.
int MoveFolderStaged(int fromParent, const std::string& name, int toParent, const std::string& toName,
                     std::vector<std::string>* mountPoints, FolderStaging& staging, MergeNotes* notes)
{
    struct stat source, bin, there;
    if (::fstatat(fromParent, name.c_str(), &source, AT_SYMLINK_NOFOLLOW) != 0 || ::fstat(toParent, &bin) != 0)
        return errno;
    staging.SettleName(toParent, toName);
    if (source.st_dev == bin.st_dev) {
        staging.BeforeChange();
        return MoveFolderAt(fromParent, name, toParent, toName, mountPoints, notes);
    }
    if (::fstatat(toParent, toName.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT)
            return errno;
        std::unique_ptr<StagedTree> tree;
        if (const int built = StagedTree::Build(fromParent, name, toParent, toName, true, mountPoints, tree))
            return built;
        return staging.AddTree(std::move(tree));
    }
    if (!S_ISDIR(there.st_mode))
        return ENOTDIR;
    MergePlan plan;
    if (const int planned = PlanMoveMerge(fromParent, name, toParent, toName, notes, plan))
        return planned;
    StagedMerge merge(toName, staging, mountPoints, notes ? &plan : nullptr, notes);
    const bool walked = TreeWalk::Run(fromParent, name, toParent, merge);
    return WalkResult(walked, merge.Error());
}

} // namespace

namespace {

// The parents of a source and a target, opened, with the entries' own names.
struct Ends
{
    Place from;
    Place to;
    UniqueFd fromParent;
    UniqueFd toParent;
    int error; // of the open that failed

    Ends(const std::string& source, const std::string& target)
        : from(Place::OfPath(source)), to(Place::OfPath(target)),
          fromParent(::open(from.dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)),
          toParent(::open(to.dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)), error(Ok()         ? 0
                                                                                    : errno != 0 ? errno
                                                                                                 : kUnnamedFailure)
    {
    }
    // Places named directly inside folders the caller holds open: those folders, never a path.
    Ends(const Place& source, const Place& target)
        : from{-1, ".", source.name}, to{-1, ".", target.name}, fromParent(OpenParent(source)),
          toParent(OpenParent(target)), error(Ok()         ? 0
                                              : errno != 0 ? errno
                                                           : kUnnamedFailure)
    {
    }
    bool Ok() const { return fromParent.Ok() && toParent.Ok(); }

private:
    static int OpenParent(const Place& place)
    {
        return place.dir == "." ? ::fcntl(place.base, F_DUPFD_CLOEXEC, 0)
                                : OpenBeneath(place.base, place.dir, O_PATH | O_DIRECTORY);
    }
};

// One file a merge replaces, its record on the disk: the copy made and on the disk first, then
// the old file kept aside, then the copy takes the name, so the name is empty only between two
// renames.
int ReplaceKeptFile(const Place& from, const Place& to, const std::string& inside, MergeNotes& merge)
{
    StagedCopy staged;
    if (const int made = StageCopy(from, to, {Existing::Replace, true, std::nullopt}, staged))
        return made;
    staged.existing = Existing::Refuse; // the name is free once the old file is aside
    const int kept = staged.file.Ok() && ::fsync(staged.file.fd) != 0 ? errno : merge.PutAside(inside);
    if (kept != 0) {
        DropStagedCopy(staged);
        return kept;
    }
    PauseForTest("merge-kept");
    if (const int published = PublishCopy(staged)) {
        merge.TakeBack(inside);
        return published;
    }
    const UniqueFd folder{::openat(to.base, to.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    return folder.Ok() && ::fsync(folder.fd) == 0 ? 0 : errno;
}

int ReplaceKept(const std::string& source, const std::string& target, const std::vector<std::string>& replacing,
                MergeNotes& merge)
{
    FirstError first;
    for (const std::string& inside : replacing)
        first.Note(
            ReplaceKeptFile(Place::OfPath(source + "/" + inside), Place::OfPath(target + "/" + inside), inside, merge));
    return first.Error();
}

} // namespace

namespace {

// sourcePath and targetPath name the two for a merge's kept files when no batch keeps them.
int CopyFolderEnds(const Ends& ends, const std::string& source, const std::string& target,
                   std::vector<std::string>* mountPoints, MergeNotes* merge, FolderStaging* staging)
{
    if (!ends.Ok())
        return ends.error;
    if (staging)
        staging->SettleName(ends.toParent.fd, ends.to.name);
    struct stat there;
    if (::fstatat(ends.toParent.fd, ends.to.name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0) {
        // Merged into a folder that is there: file by file, each on the disk before its name.
        // With notes, everything is decided and on record before the first name changes.
        MergePlan plan;
        if (merge) {
            const UniqueFd folder{::openat(ends.toParent.fd, ends.to.name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)};
            if (!folder.Ok())
                return errno;
            if (!PlanMerge(ends.fromParent.fd, ends.from.name, folder.fd, *merge, plan))
                return kUnnamedFailure;
            merge->Commit();
        }
        // Through a batch, each file is staged and named at its flush (a replaced one kept just
        // before), and the folders the merge makes take their modes after that.
        const bool staged = merge && staging;
        FolderCopier copier(Existing::Replace, ends.to.name, nullptr, mountPoints, !staged);
        if (merge)
            copier.SetMerge(&plan);
        if (staged)
            copier.SetStaging(staging, merge);
        const bool walked = TreeWalk::Run(ends.fromParent.fd, ends.from.name, ends.toParent.fd, copier);
        PauseForTest("merge-copied");
        FirstError first;
        first.Note(WalkResult(walked, copier.Error()));
        if (merge && !staged)
            first.Note(source.empty() ? kUnnamedFailure : ReplaceKept(source, target, copier.Replacing(), *merge));
        return first.Error();
    }
    // A new folder shows only whole and on the disk: built under a hidden name, then renamed.
    std::unique_ptr<StagedTree> tree;
    if (const int built = StagedTree::Build(ends.fromParent.fd, ends.from.name, ends.toParent.fd, ends.to.name, false,
                                            mountPoints, tree))
        return built;
    if (staging)
        return staging->AddTree(std::move(tree));
    if (const int synced = tree->Sync()) {
        tree->Drop();
        return synced;
    }
    return tree->Name();
}

int MoveFolderEnds(const Ends& ends, std::vector<std::string>* mountPoints, FolderStaging* staging,
                   MergeNotes* notes = nullptr)
{
    if (!ends.Ok())
        return ends.error;
    if (staging)
        return MoveFolderStaged(ends.fromParent.fd, ends.from.name, ends.toParent.fd, ends.to.name, mountPoints,
                                *staging, notes);
    return MoveFolderAt(ends.fromParent.fd, ends.from.name, ends.toParent.fd, ends.to.name, mountPoints, notes);
}

} // namespace

namespace {

bool Told(int result, int* error)
{
    if (error)
        *error = result > 0 ? result : 0;
    return result == 0;
}

} // namespace

bool CopyFolder(const std::string& source, const std::string& target, std::vector<std::string>* mountPoints,
                MergeNotes* merge, FolderStaging* staging, int* error)
{
    return Told(CopyFolderEnds(Ends(source, target), source, target, mountPoints, merge, staging), error);
}

bool CopyFolder(const Place& source, const Place& target, std::vector<std::string>* mountPoints, MergeNotes* merge,
                FolderStaging* staging, int* error)
{
    return Told(CopyFolderEnds(Ends(source, target), {}, {}, mountPoints, merge, staging), error);
}

bool MoveFolder(const std::string& source, const std::string& target, std::vector<std::string>* mountPoints,
                FolderStaging* staging, int* error)
{
    return Told(MoveFolderEnds(Ends(source, target), mountPoints, staging), error);
}

bool MoveFolder(const Place& source, const Place& target, std::vector<std::string>* mountPoints, FolderStaging* staging,
                int* error, MergeNotes* merge)
{
    return Told(MoveFolderEnds(Ends(source, target), mountPoints, staging, merge), error);
}

} // namespace karvel::transfer
