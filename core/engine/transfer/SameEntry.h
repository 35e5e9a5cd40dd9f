#pragma once

// Telling whether an entry already stands, whole and unchanged, at another place: what an
// interrupted folder move leaves behind, so that moving it again can finish the job.

#include "core/engine/transfer/EntryCopy.h"

namespace karvel::transfer {

// True when both are the same kind and hold the same: for files the same size, modification
// time, permission bits and bytes; for links the same link text. Folders, special files and
// two names of one file are never "same".
bool HoldsSameEntry(const Place& one, const Place& other);

// Whether disk is the time given to a file as its file system keeps it. One may keep a time
// coarser than it was given, and say so only once the file was read from the disk again:
// whole seconds (ext4 of small inodes), two (vfat), 10 ms (exFAT), 100 ns (NTFS, SMB). The
// grain is told by the trailing zeros of disk's nanoseconds (none at all: two seconds).
bool SameTimeOnDisk(const timespec& given, const timespec& disk);

} // namespace karvel::transfer
