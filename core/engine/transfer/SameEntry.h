#pragma once

// Telling whether an entry already stands, whole and unchanged, at another place: what an
// interrupted folder move leaves behind, so that moving it again can finish the job.

#include "core/engine/transfer/EntryCopy.h"

namespace karvel::transfer {

// True when both are the same kind and hold the same: for files the same size, modification
// time, permission bits and bytes; for links the same link text. Folders, special files and
// two names of one file are never "same".
bool HoldsSameEntry(const Place& one, const Place& other);

} // namespace karvel::transfer
