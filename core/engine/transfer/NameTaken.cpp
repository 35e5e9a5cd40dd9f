#include "core/engine/transfer/NameTaken.h"

#include "core/engine/transfer/SameEntry.h"

#include <cerrno>

namespace karvel::transfer {

NameDecision DecideCopyName(const Place& from, const Place& to, const struct stat* there, bool putByThisRun)
{
    // A file this run put there a moment ago (two sources, one name) is simply replaced: its
    // own source still holds it.
    if (putByThisRun)
        return {MergeStep::Replace};
    if (!there)
        return {MergeStep::Put};
    if (S_ISREG(there->st_mode) && HoldsSameEntry(from, to))
        return {MergeStep::Leave};
    if (S_ISDIR(there->st_mode))
        return {MergeStep::Refuse, EISDIR};
    if (const int refused = MayReplace(to))
        return {MergeStep::Refuse, refused};
    return {MergeStep::Keep};
}

} // namespace karvel::transfer
