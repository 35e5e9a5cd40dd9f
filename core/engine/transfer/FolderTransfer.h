#pragma once

// Copying and moving whole folders: merging into an existing folder, crossing file systems
// without ever leaving the user with neither a complete target nor the whole source.

#include "core/engine/SieveJob.h"
#include "core/engine/transfer/EntryCopy.h"
#include "core/engine/transfer/UniqueFd.h"

#include <functional>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace karvel::transfer {

class StagedTree;

// Trees of any depth: every walk goes by descriptors and names (see TreeWalk.h).

// What a copy merging into a folder that stands there tells of each entry it will deal with,
// all before it changes anything, and how it keeps a file it replaces. Paths are inside the
// folder ("a/b").
class MergeNotes
{
public:
    virtual ~MergeNotes() = default;
    // A file this same run put there: replaced without keeping.
    virtual bool PutByThisRun(const std::string& inside) = 0;
    virtual void Put(const std::string& inside, bool folder) = 0;
    virtual void FoundInPlace(const std::string& inside) = 0;
    // Not replaced: nobody may write it (EACCES), or a folder stands there.
    virtual void Refused(const std::string& inside, int error) = 0;
    // A file that takes a free name beside the one of its name (keep both): asAt, its path inside.
    virtual void PutAs(const std::string& inside, const std::string& asAt) = 0;
    // Not copied: the user chose to leave a file whose name is taken in its source.
    virtual void Left(const std::string& inside) = 0;
    // A move's source folder (inside; "" for the moved folder itself), as it was before the
    // move emptied and removed it.
    virtual void Emptied(const std::string& inside, const struct stat& folder) = 0;
    // What the user chose to happen when a name is taken.
    virtual NameClash OnClash() const = 0;
    // The old file there is to be replaced: its kept place reserved and noted. 0 or the errno.
    virtual int Reserve(const std::string& inside) = 0;
    // What was noted reaches the disk: once, when all is decided, before the copy begins.
    virtual void Commit() = 0;
    // The old file goes to its reserved place: 0 or the errno.
    virtual int PutAside(const std::string& inside) = 0;
    // The same, handed over for later (a batch's flush, just before the copy takes its name),
    // with the reservation: put aside (0 or the errno), and back if the copy is not named.
    struct KeepHooks
    {
        std::function<int()> putAside;
        std::function<void()> takeBack;
    };
    virtual KeepHooks HandOver(const std::string& inside) = 0;
    // Its copy failed: the old file comes back.
    virtual void TakeBack(const std::string& inside) = 0;
};

// A folder of a merge and its twin in the bin, held open while their entries wait for a flush.
struct FolderPair
{
    UniqueFd from;
    UniqueFd to;
};

// The pair of the folder a walk is in, opened again once for all its entries that wait for a
// flush (the walk's own descriptors close as it goes). Reset whenever the walk changes folder.
class HeldFolders
{
public:
    const std::shared_ptr<const FolderPair>& Of(int from, int to);
    void Reset() { m_pair.reset(); }

private:
    std::shared_ptr<const FolderPair> m_pair;
};

// Where a run's folder transfers leave what waits for its batch's flush (data, flush, names,
// flush, removals), so that many folders wait for the disk together. The parts one folder
// stages count as that folder: what fails of them fails the folder.
class FolderStaging
{
public:
    virtual ~FolderStaging() = default;
    // Before anything changes at once (a rename on one file system): the run's records first.
    virtual void BeforeChange() = 0;
    // Before a folder looks at its target: a folder staged for that very name (from another
    // source) is named first, so that this one finds it there and merges.
    virtual void SettleName(int toParent, const std::string& name) = 0;
    // A folder copied across whole, named at the flush (a move's source goes after it). 0, or
    // the errno with the copy taken away.
    virtual int AddTree(std::unique_ptr<StagedTree> tree) = 0;
    // A file of a merge across file systems, moved as a loose file is (never replacing; a twin
    // there lets its source go); source as just looked at. 0 or the errno.
    // as: the name it takes there, when not its own (keep both); keep: what stands there goes
    // aside first (replace).
    virtual int AddFileMove(const std::shared_ptr<const FolderPair>& folders, const char* name,
                            const struct stat& source, const char* as = nullptr, MergeNotes::KeepHooks keep = {}) = 0;
    // A folder of a merge, emptied by the flush, goes after its entries; mayStay: entries the
    // user chose to leave may keep it.
    virtual void AddFolderRemoval(const std::shared_ptr<const FolderPair>& folders, const char* name,
                                  bool mayStay = false) = 0;
    // A file of a copy merging into a folder that stands there: replacing a file there or not,
    // and keeping it first when hooks are given. 0 or the errno.
    // as: the name it takes there, when not its own (keep both).
    virtual int AddFileCopy(const std::shared_ptr<const FolderPair>& folders, const char* name,
                            const struct stat& source, bool replace, MergeNotes::KeepHooks keep,
                            const char* as = nullptr) = 0;
    // A folder a merge made takes its mode and times once its entries have their names.
    virtual void AddFolderSettle(const std::shared_ptr<const FolderPair>& folders, const char* name, mode_t mode,
                                 const timespec (&times)[2]) = 0;
};

// Copies the folder source to target, merging into an existing target folder. Symbolic links
// are copied as links. True when every entry arrived. In a merge a file identical to its
// source (size, time, mode, bytes) is left, one nobody may write is not replaced, and, with
// merge notes, any other file of that name is kept aside first (without notes it is replaced
// atomically). mountPoints, when given, receives the paths (relative to the folder) of the
// file systems mounted inside it that the copy made as empty folders, or that kept a move
// from going.
// With staging, a new folder is built under a hidden name and named at the flush.
// error, when given, receives why it failed: the errno of the first part that failed, or 0
// when no errno tells it (and on success).
bool CopyFolder(const std::string& source, const std::string& target, std::vector<std::string>* mountPoints = nullptr,
                MergeNotes* merge = nullptr, FolderStaging* staging = nullptr, int* error = nullptr);
// The same for places inside folders the caller holds open; a merge's kept files then need
// staging.
bool CopyFolder(const Place& source, const Place& target, std::vector<std::string>* mountPoints, MergeNotes* merge,
                FolderStaging* staging, int* error = nullptr);

// Moves the folder: a rename where it can; across file systems a complete, flushed copy before
// the source is removed, or, on failure, nothing made. Into an existing folder it merges
// without replacing anything; what cannot be placed stays in the source and the result is false.
// A folder that holds a mount point (or is one) is not moved across file systems: the part
// copied is taken back and the folder stays whole in its source.
// With staging, a move across file systems waits for the flush: a new folder built whole, a
// merge's files staged one by one; true then means nothing failed so far. error as for a copy.
bool MoveFolder(const std::string& source, const std::string& target, std::vector<std::string>* mountPoints = nullptr,
                FolderStaging* staging = nullptr, int* error = nullptr);
// merge: notes for a move merging into a folder that stands there (each entry decided and on
// record first, as for a copy).
bool MoveFolder(const Place& source, const Place& target, std::vector<std::string>* mountPoints, FolderStaging* staging,
                int* error = nullptr, MergeNotes* merge = nullptr);

// True when target is source itself or lies anywhere below it (links and mounts resolved).
bool IsInsideFolder(const std::string& target, const std::string& source);
// True when the folder open as dir is the folder folder, or lies anywhere below it.
bool IsInsideFolder(int dir, const struct stat& folder);

} // namespace karvel::transfer
