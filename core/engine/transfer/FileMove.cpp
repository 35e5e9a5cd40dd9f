#include "core/engine/transfer/FileMove.h"

#include "core/engine/transfer/SameEntry.h"
#include "core/engine/transfer/UniqueFd.h"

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

MoveStart RenameOrFindTwin(const Place& from, const Place& to)
{
    MoveStart start;
    start.error = RenameNoReplace(from, to);
    if ((start.error == EEXIST || start.error == EXDEV) && HoldsSameEntry(to, from)) {
        // A move cut short after its copy arrived: only the source is left to go, and nothing
        // is replaced. The twin may not be on the disk yet, so it waits like a fresh copy.
        const int read = ReadStamp(from, start.before);
        start.error = read == ENOENT ? 0 : read; // a source gone meanwhile: the twin is the file
        start.sourceToGo = start.twin = read == 0;
    }
    return start;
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
    // Whether it was written to while it was copied is told by FinishMove, which compares the
    // source with the moment before the copy.
    if ((start.error = CopyEntry(from, to, CopyOptions{Existing::Refuse, durable, true})) != 0)
        return start;
    start.sourceToGo = true;
    return start;
}

MoveStart StartMove(const Place& from, const Place& to, bool durable)
{
    MoveStart start = RenameOrFindTwin(from, to);
    if (start.error == EXDEV)
        return CopyForMove(from, to, durable);
    if (start.twin && durable)
        start.error = FlushFileSystemOf(to);
    return start;
}

int FinishMove(const Place& from, const Place& to, const MoveStart& start)
{
    const auto dropCopy = [&] {
        if (!start.twin)
            Unlink(to);
    };
    if (Changed(from, start.before)) {
        dropCopy();
        return EAGAIN;
    }
    const int removed = Unlink(from);
    if (removed == 0 || removed == ENOENT)
        return 0; // a source gone meanwhile leaves the copy as the one file
    dropCopy();   // the source stays, so the copy goes: no file twice
    return removed;
}

int FlushFileSystemOf(const Place& directoryOf)
{
    const UniqueFd directory{::openat(directoryOf.base, directoryOf.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (!directory.Ok() || ::syncfs(directory.fd) != 0)
        return errno;
    return 0;
}

} // namespace karvel::transfer
