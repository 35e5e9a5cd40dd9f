#pragma once

// Putting one item into its bin. File operations return "" on success or the errno in decimal;
// the folder operation returns a truth value (and, on request, the errno it failed with). Nothing here shows a message
// or stops the run.

#include "core/engine/TransferBatch.h"
#include "core/engine/transfer/FolderTransfer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace karvel {

// Each file operation comes in two forms: on its own (done and on the disk when it returns),
// and batched, as a run uses it: the file joins the batch, whose Flush puts the data of all
// its files on the disk, then names them, then removes the moved ones' sources. A batched
// call's "" means staged; what fails at the flush is returned by Flush.

// Copies a file, replacing an existing target atomically: the data goes to a file nobody sees
// that takes the target's name only when complete and on the disk. Keeps the source's
// modification time and permission bits. Links are copied as links.
std::string ApiCopyFile(const std::string& source, const std::string& target);
std::string ApiCopyFile(const std::string& source, const std::string& target, TransferBatch& batch);

// Moves a file: a rename, or across file systems a complete copy, on the disk with its name,
// before the source is removed. Never replaces a file already at the target (EEXIST), so
// nothing is lost; a twin already there (same bytes, time and modes, as a move cut short
// leaves it) only lets the source go.
std::string ApiMoveFileEx(const std::string& source, const std::string& target);
std::string ApiMoveFileEx(const std::string& source, const std::string& target, TransferBatch& batch);

// Moves a file; fails with EEXIST when the target exists (a twin as above aside).
std::string ApiMoveFile(const std::string& source, const std::string& target);

inline constexpr std::int32_t kShellMove = 1;
inline constexpr std::int32_t kShellCopy = 2;

// Copies (kShellCopy) or moves (kShellMove) a whole folder to the target path. A copy merges
// into an existing target folder (see CopyFolder: merge notes keep the files it replaces). A move renames where it
// can, otherwise copies the whole tree and removes the source only when all of it arrived.
// A move into an existing folder merges without replacing: twins already there let the source
// go, what differs stays in the source and the result is false. A folder is never put into
// itself or its own sub-tree. An item that is a symbolic link is taken as the link itself.
// mountPoints, when given, receives the paths inside the folder where another file system is
// mounted: a copy makes them as empty folders, a move (across file systems) refuses the folder.
// With staging (a run's batch), a folder crossing file systems, or copied new, waits for the
// batch's flush; true then means nothing of it failed so far.
// error, when given, receives why it failed (the errno of the first part that failed), or 0
// when no errno tells it.
bool ShellCopy(const std::string& source, const std::string& target, std::int32_t operation,
               std::vector<std::string>* mountPoints = nullptr, transfer::MergeNotes* merge = nullptr,
               transfer::FolderStaging* staging = nullptr, int* error = nullptr);

// The same for an item named directly inside a folder the caller holds open (a source) and
// its place in another (a bin): nothing is looked up by path, no link is followed on the way.
bool ShellCopy(const transfer::Place& source, const transfer::Place& target, std::int32_t operation,
               std::vector<std::string>* mountPoints, transfer::MergeNotes* merge, transfer::FolderStaging* staging,
               int* error = nullptr);

// An errno in words, as the log tells it: "Access Denied" for the access-denied numbers
// (EACCES, EPERM), words for a replaced file with no safe place to be kept
// (journal::kNoSafeKeptPlace), otherwise the C library's English description of the errno
// (the number itself for one it does not know).
std::string ApiErrorText(int error);
// The same for an errno in decimal; any other text unchanged.
std::string ApiErrorText(const std::string& error);

} // namespace karvel
