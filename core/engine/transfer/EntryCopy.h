#pragma once

// Copying one entry that is not a folder (a file, a symbolic link, a fifo) between two places,
// so that the target name shows either the old entry or the complete new one, never a part.
// Every function returns 0 or the errno of the call that failed.

#include "core/engine/transfer/SafeNames.h"
#include "core/engine/transfer/UniqueFd.h"

#include <ctime>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

namespace karvel::transfer {

// An entry named relative to a directory descriptor (or AT_FDCWD): base + dir + name.
struct Place
{
    int base;
    std::string dir; // "." for base itself
    std::string name;
    HeldFolderPtr held{}; // keeps base open while the place is in use (a bin the run may close)

    std::string Path() const { return dir == "." ? name : dir + "/" + name; }
    // Splits a path into its directory and its last name, relative to the working directory.
    static Place OfPath(const std::string& path);
};

enum class Existing
{
    Replace, // an existing target file is replaced atomically
    Refuse,  // an existing target stays and the result is EEXIST
};

struct CopyOptions
{
    Existing existing = Existing::Replace;
    bool durable = false;            // flushed to disk (file and directory) before it counts as done
    std::optional<bool> crossDevice; // known or not; skips data paths that cannot work
    bool targetChecked = false;      // Refuse: the caller has just seen the target free
    // The target's folder is a copy's own, seen by nobody until it is whole: the file is made
    // under its name at once (no unnamed file to name later).
    bool ownFolder = false;
    bool inheritsNoAcl = false; // the target's folder passes no ACL on
};

// Copies the data, permission bits and times of a file, or re-creates a link or special file.
// StageCopy and PublishCopy in one go.
int CopyEntry(const Place& from, const Place& to, const CopyOptions& options);
// The same for a source the caller has just looked at (links not followed), as StageCopyOf.
int CopyEntryOf(const Place& from, const struct stat& source, const Place& to, const CopyOptions& options);

// A complete copy that nobody sees yet: the data is in an unnamed file held open, or, where
// the file system has no unnamed files (and for links and special files), under a hidden
// temporary name in the target's directory. Its name comes with PublishCopy, so a caller can
// put the data of many copies on the disk with one flush before any of them is named.
struct StagedCopy
{
    UniqueFd file;        // the unnamed file; -1 when it has a temporary name
    std::string tempName; // in the target's directory, or ""
    bool named = false;   // made under its own name (ownFolder): nothing to publish
    Place to{};
    Existing existing = Existing::Replace;
    off_t size = 0; // bytes of data
};

// Stages the copy (options.durable is left to the caller). 0 or the errno; nothing is left
// behind on failure.
int StageCopy(const Place& from, const Place& to, const CopyOptions& options, StagedCopy& staged);
// The same for a source whose attributes the caller has just read (links not followed): they
// are taken for the copy's size, times and modes, not read again. A source written to or
// replaced after that look is told by the caller's later look (a move compares stamps before
// removing its source).
// With metadataFrom, a regular file's copy gets its data only: the open source is handed back
// there for KeepCopyMetadata (on another thread, say) before the copy is published; for other
// entries it stays closed and the copy is complete.
// made receives a regular file's copy's status once its metadata is in, where it was read on
// the way (a journal needs no look of its own).
int StageCopyOf(const Place& from, const struct stat& source, const Place& to, const CopyOptions& options,
                StagedCopy& staged, UniqueFd* metadataFrom = nullptr, std::optional<struct stat>* made = nullptr);
// Gives the copy out of the open source in (whose attributes are st) its owner, extended
// attributes, times and permission bits.
// inherits: the copy's folder may have passed an ACL on to it (false: none to take off).
// made: the copy's status once done (its inode, size and times), where it could be read.
int KeepCopyMetadata(int in, int out, const struct stat& st, bool inherits = true,
                     std::optional<struct stat>* made = nullptr);
// Gives the staged copy its name (linked, or renamed over an existing file atomically when
// replacing), closing the unnamed file. On failure it stays staged: name it otherwise, or
// drop it.
int PublishCopy(StagedCopy& staged);
// Throws the staged copy away.
void DropStagedCopy(StagedCopy& staged);

// 0 when a copy may replace the entry at to (or nothing stands there), else EACCES or the
// errno: a file nobody may write is not replaced, not even by root.
int MayReplace(const Place& to);

// rename that never replaces an existing target, also on file systems without RENAME_NOREPLACE.
int RenameNoReplace(const Place& from, const Place& to);

// What shows that an entry was written to: its size, its modification and change times and
// its identity. A move compares it before the copy and before removing the source, so that
// what a writer (a download, a log) added meanwhile is never removed with the source.
struct Stamp
{
    off_t size = 0;
    timespec modified{};
    timespec changed{};
    ino_t inode = 0;
    mode_t mode = 0; // the kind and permission bits
};

Stamp StampOf(const struct stat& st);
// The stamp of the entry at place, links not followed: 0 or the errno.
int ReadStamp(const Place& place, Stamp& stamp);
bool SameStamp(const Stamp& a, const Stamp& b);

// A hidden name nobody can guess, for an entry that is not yet complete (NewHiddenName).
std::string UniqueTempName();

} // namespace karvel::transfer
