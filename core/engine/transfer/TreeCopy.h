#pragma once

// The walks that copy a folder tree and, for a move, check and take away its source once the
// copy stands: the pieces a folder's copy or move across file systems is made of.

#include "core/engine/transfer/EntryCopy.h"
#include "core/engine/transfer/FirstError.h"
#include "core/engine/transfer/MergePlan.h"
#include "core/engine/transfer/TreeWalk.h"

#include <cstdint>
#include <string>
#include <sys/stat.h>
#include <unordered_map>
#include <vector>

namespace karvel::transfer {

int OpenFolder(int parent, const char* name);
// A folder whose entries this process may remove (and so take away after their copy).
bool FolderLetsGo(int folder);
// Puts the file system that holds parent/name on the disk: 0 or the errno.
int SyncFileSystemOf(int parent, const std::string& name);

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
                 bool durable = false, const struct stat* rootParent = nullptr);

    bool Ok() const { return m_first.Ok(); }
    // Why it failed: the first errno, or kUnnamedFailure.
    int Error() const { return m_first.Error(); }
    // The copy is built under a hidden name: the folders it makes are seen by nobody until it
    // is whole, and their files are made under their own names.
    void BuildHidden() { m_hidden = true; }
    // The hidden root's name was taken already: nothing was made, another name is to be chosen.
    bool HiddenRootTaken() const { return m_hiddenRootTaken; }
    // The hidden root this copy made and built into (its inode, to take it away); 0 for none.
    ino_t HiddenRoot() const { return m_hiddenRoot.st_ino; }
    // A merge follows its plan; the files it replaces are kept aside once the walk is through
    // (paths inside the folder).
    void SetMerge(const MergePlan* plan) { m_merge = plan; }
    const std::vector<std::string>& Replacing() const { return m_replacing; }
    // A merge through a run's batch: its files are staged there (those it replaces kept by
    // notes), and the folders it makes settle there after them.
    void SetStaging(FolderStaging* staging, MergeNotes* notes)
    {
        m_staging = staging;
        m_keeper = notes;
    }
    // Entries other than folders copied.
    std::size_t Files() const { return m_files; }

    Step EnterFolder(const WalkEntry& entry, FolderVisit& visit) override;
    Step File(const WalkEntry& entry) override;
    Step LeaveFolder(const WalkEntry& entry, const FolderVisit& visit) override;

private:
    Step MergeFile(const WalkEntry& entry, const Place& from, bool crossDevice);
    int StageMergeFile(const WalkEntry& entry, NameStep step, const std::string& inside, const char* as = nullptr);
    Step Fail(int error = kUnnamedFailure);

    static constexpr std::uint32_t kMade = 1;
    static constexpr std::uint32_t kCrossDevice = 2;
    static constexpr std::uint32_t kNoAcl = 4; // a folder made here that passes no ACL on
    static constexpr int kModeShift = 3;

    Existing m_existing;
    std::string m_rootName;
    MoveNotes* m_notes;
    std::vector<std::string>* m_mountPoints;
    const struct stat* m_rootParent;
    bool m_durable;
    FirstError m_first;
    const MergePlan* m_merge = nullptr;
    std::vector<std::string> m_replacing;
    std::size_t m_files = 0;
    FolderStaging* m_staging = nullptr;
    MergeNotes* m_keeper = nullptr;
    HeldFolders m_held;
    bool m_hidden = false;
    bool m_hiddenRootTaken = false;
    struct stat m_hiddenRoot
    {
    };
};

// A moved tree's source, checked before the copy takes its name: every file is as it was when
// it was copied (a file written to meanwhile would lose what was written) and nothing was
// added that the copy lacks.
class UnchangedSinceCopy final : public TreeVisitor
{
public:
    explicit UnchangedSinceCopy(const MoveNotes& notes) : m_notes(notes) {}
    bool Ok() const { return m_ok; }

    Step EnterFolder(const WalkEntry& entry, FolderVisit& visit) override;
    Step File(const WalkEntry& entry) override;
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

    Step EnterFolder(const WalkEntry& entry, FolderVisit& visit) override;
    Step File(const WalkEntry& entry) override;
    Step LeaveFolder(const WalkEntry& entry, const FolderVisit& visit) override;

private:
    const MoveNotes& m_notes;
    std::string m_copyName;
    bool m_all = true;
};

} // namespace karvel::transfer
