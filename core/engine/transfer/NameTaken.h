#pragma once

// What a copy does where its name is to go in the bin: one rule for loose files and for the
// entries of a folder merged into one that stands there.

#include "core/engine/transfer/EntryCopy.h"

#include <sys/stat.h>

namespace karvel::transfer {

enum class MergeStep
{
    Put,     // nothing of that name there: copied
    Replace, // a file this run put there: replaced
    Leave,   // the same file stands there: found in place
    Refuse,  // nobody may write what stands there, or a folder does
    Keep,    // another file: kept aside, then replaced
};

struct NameDecision
{
    MergeStep step = MergeStep::Put;
    int error = 0; // why, for Refuse
};

// there: what stands at to now (links not followed), or nullptr for nothing; putByThisRun: an
// earlier item of this run took the name (its copy may still wait for its flush). The same
// file found in place comes before any refusal: a read-only copy an earlier run made is no
// failure on the next.
NameDecision DecideCopyName(const Place& from, const Place& to, const struct stat* there, bool putByThisRun);

} // namespace karvel::transfer
