#pragma once

// Moving one entry that is not a folder, in two halves: the first renames it, or across file
// systems puts a complete copy at the target; the second removes the source of such a copy.
// Between the two, the caller may flush the copy on its own or together with others.

#include "engine/transfer/EntryCopy.h"

namespace karvel::transfer {

struct MoveStart
{
    int error = 0;           // 0 or the errno; on error both entries are as they were
    bool sourceToGo = false; // a copy stands at the target and the source is still there
    Stamp before;            // the source as the copy began, when sourceToGo
};

// Renames from to to, never replacing an entry at to. A twin already at the target (same
// bytes, time and modes, as a move cut short leaves it) only lets the source go. 0 when the
// entry moved, EXDEV when it must be copied (CopyForMove), another errno when it failed.
int RenameOrFinishTwin(const Place& from, const Place& to);

// Across file systems: a complete copy at the target (flushed first when durable); the source
// is left for FinishMove.
MoveStart CopyForMove(const Place& from, const Place& to, bool durable);

// Both of the above.
MoveStart StartMove(const Place& from, const Place& to, bool durable);

// Removes the source whose copy stands at to, unless it changed since the copy began: then the
// copy goes instead and the result is EAGAIN, so that nothing written meanwhile is lost. A
// source that cannot be removed keeps the item whole in its place: the copy goes too.
int FinishMove(const Place& from, const Place& to, const Stamp& before);

} // namespace karvel::transfer
