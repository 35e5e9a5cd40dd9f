#pragma once

// Moving one entry that is not a folder, in two halves: the first renames it, or puts a
// complete copy at the target; the second removes the source of such a copy. Between the two,
// the caller flushes the copy, on its own or together with others.

#include "core/engine/transfer/EntryCopy.h"

namespace karvel::transfer {

struct MoveStart
{
    int error = 0;           // 0 or the errno; on error both entries are as they were
    bool sourceToGo = false; // a copy stands at the target and the source is still there
    bool twin = false;       // the copy is a twin that stood at the target before the move
    Stamp before;            // the source as the copy began, when sourceToGo
};

// Renames from to to, never replacing an entry at to. When the rename cannot be made but a
// twin stands at the target (same bytes, time and modes: what a move cut short leaves), the
// twin counts as the copy and the source waits for FinishMove. EXDEV: the entry must be
// copied (CopyForMove).
MoveStart RenameOrFindTwin(const Place& from, const Place& to);

// Across file systems: a complete copy at the target (flushed first when durable); the source
// is left for FinishMove.
MoveStart CopyForMove(const Place& from, const Place& to, bool durable);

// Both of the above; a twin is flushed first when durable.
MoveStart StartMove(const Place& from, const Place& to, bool durable);

// Removes the source whose copy stands at to, unless it changed since the copy began: then the
// copy goes instead and the result is EAGAIN, so that nothing written meanwhile is lost. A
// source that cannot be removed keeps the item whole in its place: the copy goes too. A twin
// is never removed: it stood at the target before the move.
int FinishMove(const Place& from, const Place& to, const MoveStart& start);

// Puts everything written to the file system that holds directory on the disk.
int FlushFileSystemOf(const Place& directoryOf);

} // namespace karvel::transfer
