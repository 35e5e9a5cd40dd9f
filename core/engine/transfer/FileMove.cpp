#include "engine/transfer/FileMove.h"

#include "engine/transfer/SameEntry.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace karvel::transfer {

namespace {

int Unlink(const Place& place)
{
    return ::unlinkat(place.base, place.Path().c_str(), 0) == 0 ? 0 : errno;
}

bool Changed(const Place& from, const Stamp& before)
{
    Stamp now;
    return ReadStamp(from, now) == 0 && !SameStamp(before, now);
}

} // namespace

int RenameOrFinishTwin(const Place& from, const Place& to)
{
    const int renamed = RenameNoReplace(from, to);
    if ((renamed == EEXIST || renamed == EXDEV) && HoldsSameEntry(to, from)) {
        // Its twin stands at the target already (a move cut short after its copy arrived):
        // only the source's name is left to go, and nothing is replaced.
        const int removed = Unlink(from);
        return removed == ENOENT ? 0 : removed;
    }
    return renamed;
}

MoveStart CopyForMove(const Place& from, const Place& to, bool durable)
{
    MoveStart start;
    if ((start.error = ReadStamp(from, start.before)) != 0)
        return start;
    if (S_ISDIR(start.before.mode)) {
        start.error = EXDEV; // folders travel as whole trees, not here
        return start;
    }
    if ((start.error = CopyEntry(from, to, CopyOptions{Existing::Refuse, durable, true})) != 0)
        return start;
    // Written to while it was copied: the copy lacks what was written, so it goes, not the source.
    if (Changed(from, start.before)) {
        Unlink(to);
        start.error = EAGAIN;
        return start;
    }
    start.sourceToGo = true;
    return start;
}

MoveStart StartMove(const Place& from, const Place& to, bool durable)
{
    const int renamed = RenameOrFinishTwin(from, to);
    if (renamed != EXDEV)
        return MoveStart{renamed, false, {}};
    return CopyForMove(from, to, durable);
}

int FinishMove(const Place& from, const Place& to, const Stamp& before)
{
    if (Changed(from, before)) {
        Unlink(to);
        return EAGAIN;
    }
    const int removed = Unlink(from);
    if (removed == 0 || removed == ENOENT)
        return 0; // a source gone meanwhile leaves the copy as the one file
    Unlink(to);   // the source stays, so the copy goes: no file twice
    return removed;
}

} // namespace karvel::transfer
