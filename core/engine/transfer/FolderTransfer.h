#pragma once

// Copying and moving whole folders: merging into an existing folder, crossing file systems
// without ever leaving the user with neither a complete target nor the whole source.

#include <string>
#include <vector>

namespace karvel::transfer {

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
    // The old file there is to be replaced: its kept place reserved and noted. 0 or the errno.
    virtual int Reserve(const std::string& inside) = 0;
    // What was noted reaches the disk: once, when all is decided, before the copy begins.
    virtual void Commit() = 0;
    // The old file goes to its reserved place: 0 or the errno.
    virtual int PutAside(const std::string& inside) = 0;
    // Its copy failed: the old file comes back.
    virtual void TakeBack(const std::string& inside) = 0;
};

// Copies the folder source to target, merging into an existing target folder. Symbolic links
// are copied as links. True when every entry arrived. In a merge a file identical to its
// source (size, time, mode, bytes) is left, one nobody may write is not replaced, and, with
// merge notes, any other file of that name is kept aside first (without notes it is replaced
// atomically). mountPoints, when given, receives the paths (relative to the folder) of the
// file systems mounted inside it that the copy made as empty folders, or that kept a move
// from going.
bool CopyFolder(const std::string& source, const std::string& target, std::vector<std::string>* mountPoints = nullptr,
                MergeNotes* merge = nullptr);

// Moves the folder: a rename where it can; across file systems a complete, flushed copy before
// the source is removed, or, on failure, nothing made. Into an existing folder it merges
// without replacing anything; what cannot be placed stays in the source and the result is false.
// A folder that holds a mount point (or is one) is not moved across file systems: the part
// copied is taken back and the folder stays whole in its source.
bool MoveFolder(const std::string& source, const std::string& target, std::vector<std::string>* mountPoints = nullptr);

// True when target is source itself or lies anywhere below it (links and mounts resolved).
bool IsInsideFolder(const std::string& target, const std::string& source);

} // namespace karvel::transfer
