#pragma once

// Copying and moving whole folders: merging into an existing folder, crossing file systems
// without ever leaving the user with neither a complete target nor the whole source.

#include <string>
#include <vector>

namespace karvel::transfer {

// Trees of any depth: every walk goes by descriptors and names (see TreeWalk.h).

// Copies the folder source to target, merging into an existing target folder and replacing
// files there atomically. Symbolic links are copied as links. True when every entry arrived.
// mountPoints, when given, receives the paths (relative to the folder) of the file systems
// mounted inside it that the copy made as empty folders, or that kept a move from going.
bool CopyFolder(const std::string& source, const std::string& target, std::vector<std::string>* mountPoints = nullptr);

// Moves the folder: a rename where it can; across file systems a complete, flushed copy before
// the source is removed, or, on failure, nothing made. Into an existing folder it merges
// without replacing anything; what cannot be placed stays in the source and the result is false.
// A folder that holds a mount point (or is one) is not moved across file systems: the part
// copied is taken back and the folder stays whole in its source.
bool MoveFolder(const std::string& source, const std::string& target, std::vector<std::string>* mountPoints = nullptr);

// True when target is source itself or lies anywhere below it (links and mounts resolved).
bool IsInsideFolder(const std::string& target, const std::string& source);

} // namespace karvel::transfer
