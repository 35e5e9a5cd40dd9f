#include "engine/Transfers.h"

#include "engine/transfer/EntryCopy.h"
#include "engine/transfer/FolderTransfer.h"
#include "engine/transfer/SameEntry.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace karvel {

namespace {

using transfer::CopyOptions;
using transfer::Existing;
using transfer::Place;

std::string ErrorNumber(int error)
{
    return error == 0 ? std::string() : std::to_string(error);
}

std::string WithoutTrailingSlashes(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

} // namespace

std::string ApiCopyFile(const std::string& source, const std::string& target)
{
    return ErrorNumber(transfer::CopyEntry(Place::OfPath(source), Place::OfPath(target), {}));
}

std::string ApiMoveFileEx(const std::string& source, const std::string& target)
{
    const Place from = Place::OfPath(source);
    const Place to = Place::OfPath(target);
    const int renamed = transfer::RenameNoReplace(from, to);
    if ((renamed == EEXIST || renamed == EXDEV) && transfer::HoldsSameEntry(to, from)) {
        // Its twin stands at the target already (a move cut short after its copy arrived):
        // only the source's name is left to go, and nothing is replaced.
        return ::unlink(source.c_str()) == 0 || errno == ENOENT ? std::string() : ErrorNumber(errno);
    }
    if (renamed != EXDEV)
        return ErrorNumber(renamed);
    // Another file system: the copy is complete and on disk before the source goes.
    struct stat st;
    if (::lstat(source.c_str(), &st) != 0)
        return ErrorNumber(errno);
    if (S_ISDIR(st.st_mode))
        return ErrorNumber(EXDEV); // folders travel through ShellCopy
    const transfer::Stamp before{st.st_size, st.st_mtim, st.st_ctim, st.st_ino};
    if (const int copied = transfer::CopyEntry(from, to, CopyOptions{Existing::Refuse, true, true}))
        return ErrorNumber(copied);
    // Written to while it was copied: the copy lacks what was written, so it goes, not the source.
    transfer::Stamp after;
    if (transfer::ReadStamp(from, after) == 0 && !transfer::SameStamp(before, after)) {
        ::unlink(target.c_str());
        return ErrorNumber(EAGAIN);
    }
    if (::unlink(source.c_str()) != 0 && errno != ENOENT) {
        const int error = errno;
        ::unlink(target.c_str()); // the source stays, so the copy goes: no file twice
        return ErrorNumber(error);
    }
    return {}; // a source gone meanwhile leaves the copy as the one file
}

std::string ApiMoveFile(const std::string& source, const std::string& target)
{
    return ApiMoveFileEx(source, target);
}

bool ShellCopy(const std::string& source, const std::string& target, std::int32_t operation)
{
    if (operation != kShellCopy && operation != kShellMove)
        return false;
    const std::string from = WithoutTrailingSlashes(source);
    const std::string to = WithoutTrailingSlashes(target);
    struct stat st;
    if (from.empty() || to.empty() || ::lstat(from.c_str(), &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode)) // a file or a symbolic link, taken as itself
        return (operation == kShellCopy ? ApiCopyFile(from, to) : ApiMoveFileEx(from, to)).empty();
    // A plain rename needs no walk up the target's parents first: the kernel itself refuses to
    // put a folder inside itself (EINVAL), so a rename that succeeds was a sound one.
    if (operation == kShellMove && transfer::RenameNoReplace(Place::OfPath(from), Place::OfPath(to)) == 0)
        return true;
    // A folder put into itself would never end (and a move of it would lose it).
    if (transfer::IsInsideFolder(to, from))
        return false;
    return operation == kShellCopy ? transfer::CopyFolder(from, to) : transfer::MoveFolder(from, to);
}

std::string ApiErrorText(const std::string& error)
{
    if (error == std::to_string(EACCES) || error == std::to_string(EPERM))
        return "Access Denied";
    return error;
}

} // namespace karvel
