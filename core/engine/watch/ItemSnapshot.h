#pragma once

// What "not changed" means for an item a watch waits on: the same entry, the same size and
// times, and for a folder the same count and bytes of everything beneath it and no newer time
// anywhere in its tree, so that an archive still being extracted into it keeps it waiting.

#include <cstdint>
#include <string>
#include <sys/types.h>

namespace karvel::watch {

struct SnapshotTime
{
    std::int64_t sec = 0;
    std::int64_t nsec = 0;
    auto operator<=>(const SnapshotTime&) const = default;
};

struct ItemSnapshot
{
    int error = 0; // 0 when taken; ENOENT when the item is gone; EAGAIN when its tree moved meanwhile
    dev_t device = 0;
    ino_t inode = 0;
    mode_t type = 0; // the S_IFMT bits
    std::int64_t size = 0;
    SnapshotTime modified;
    SnapshotTime changed;
    // A folder's tree beneath it (all zero for anything else).
    std::uint64_t entries = 0;
    std::uint64_t bytes = 0; // of the regular files
    SnapshotTime newestModified;
    SnapshotTime newestChanged;

    bool Ok() const { return error == 0; }
    bool operator==(const ItemSnapshot&) const = default;
};

// The item name directly inside sourceDir, following no link; a folder's tree is walked
// beneath descriptors, entry by entry.
ItemSnapshot TakeSnapshot(int sourceDir, const std::string& name);

} // namespace karvel::watch
