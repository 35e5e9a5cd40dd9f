#include "core/engine/Transfers.h"

#include "core/engine/journal/KeptFiles.h"
#include "core/engine/transfer/EntryCopy.h"
#include "core/engine/transfer/FileMove.h"
#include "core/engine/transfer/FolderTransfer.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>

namespace karvel {

namespace {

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
    return ErrorNumber(
        transfer::CopyEntry(Place::OfPath(source), Place::OfPath(target), {transfer::Existing::Replace, true, {}}));
}

std::string ApiCopyFile(const std::string& source, const std::string& target, TransferBatch& batch)
{
    const int error = batch.Copy(source, target);
    return error == 0 ? std::string() : std::to_string(error);
}

std::string ApiMoveFileEx(const std::string& source, const std::string& target, TransferBatch& batch)
{
    const int error = batch.Move(source, target);
    return error == 0 ? std::string() : std::to_string(error);
}

std::string ApiMoveFileEx(const std::string& source, const std::string& target)
{
    const Place from = Place::OfPath(source);
    const Place to = Place::OfPath(target);
    // Another file system: the copy is complete and on disk before the source goes.
    const transfer::MoveStart start = transfer::StartMove(from, to, true);
    if (start.error != 0 || !start.sourceToGo)
        return ErrorNumber(start.error);
    return ErrorNumber(transfer::FinishMove(from, to, start));
}

std::string ApiMoveFile(const std::string& source, const std::string& target)
{
    return ApiMoveFileEx(source, target);
}

namespace {

// A failed part's errno handed to the caller (0: none tells it); true when there was none.
bool Told(int result, int* error)
{
    if (error)
        *error = result;
    return result == 0;
}

} // namespace

bool ShellCopy(const std::string& source, const std::string& target, std::int32_t operation,
               std::vector<std::string>* mountPoints, transfer::MergeNotes* merge, transfer::FolderStaging* staging,
               int* error)
{
    if (error)
        *error = 0;
    if (operation != kShellCopy && operation != kShellMove)
        return false;
    const std::string from = WithoutTrailingSlashes(source);
    const std::string to = WithoutTrailingSlashes(target);
    if (from.empty() || to.empty())
        return false;
    // A plain rename, whatever the item is, needs no look at it and no walk up the target's
    // parents first: the kernel itself refuses to put a folder inside itself (EINVAL), so a
    // rename that succeeds was a sound one. Through a batch, the rename is left to the folder's
    // move, which tells first whether it may happen at once.
    if (operation == kShellMove && !staging && transfer::RenameNoReplace(Place::OfPath(from), Place::OfPath(to)) == 0)
        return true;
    struct stat st;
    if (::lstat(from.c_str(), &st) != 0)
        return Told(errno, error);
    if (!S_ISDIR(st.st_mode)) { // a file or a symbolic link, taken as itself
        if (staging)
            staging->BeforeChange();
        const std::string result = operation == kShellCopy ? ApiCopyFile(from, to) : ApiMoveFileEx(from, to);
        return Told(result.empty() ? 0 : std::stoi(result), error);
    }
    // A folder put into itself would never end (and a move of it would lose it).
    if (transfer::IsInsideFolder(to, from))
        return false;
    try {
        return operation == kShellCopy ? transfer::CopyFolder(from, to, mountPoints, merge, staging, error)
                                       : transfer::MoveFolder(from, to, mountPoints, staging, error);
    } catch (const std::bad_alloc&) {
        return Told(ENOMEM, error); // a failure like any other: the run logs it and goes on
    }
}

bool ShellCopy(const Place& source, const Place& target, std::int32_t operation, std::vector<std::string>* mountPoints,
               transfer::MergeNotes* merge, transfer::FolderStaging* staging, int* error)
{
    if (error)
        *error = 0;
    if (operation != kShellCopy && operation != kShellMove)
        return false;
    if (operation == kShellMove && !staging && transfer::RenameNoReplace(source, target) == 0)
        return true;
    struct stat st;
    if (::fstatat(source.base, source.Path().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return Told(errno, error);
    if (!S_ISDIR(st.st_mode)) { // a file or a symbolic link, taken as itself
        if (staging)
            staging->BeforeChange();
        if (operation == kShellCopy)
            return Told(transfer::CopyEntry(source, target, {transfer::Existing::Replace, true, {}}), error);
        const transfer::MoveStart start = transfer::StartMove(source, target, true);
        if (start.error != 0 || !start.sourceToGo)
            return Told(start.error, error);
        return Told(transfer::FinishMove(source, target, start), error);
    }
    // A folder put into itself would never end (and a move of it would lose it).
    const transfer::UniqueFd into{target.dir == "."
                                      ? ::fcntl(target.base, F_DUPFD_CLOEXEC, 0)
                                      : transfer::OpenBeneath(target.base, target.dir, O_PATH | O_DIRECTORY)};
    if (!into.Ok())
        return Told(errno, error);
    if (transfer::IsInsideFolder(into.fd, st))
        return false;
    try {
        return operation == kShellCopy ? transfer::CopyFolder(source, target, mountPoints, merge, staging, error)
                                       : transfer::MoveFolder(source, target, mountPoints, staging, error, merge);
    } catch (const std::bad_alloc&) {
        return Told(ENOMEM, error);
    }
}

std::string ApiErrorText(int error)
{
    if (error == EACCES || error == EPERM)
        return "Access Denied";
    if (error == journal::kNoSafeKeptPlace)
        return journal::kNoSafeKeptPlaceText;
    // The C library's own English words: one text whatever the locale, and safe on any thread.
    const char* words = ::strerrordesc_np(error);
    return words ? words : std::to_string(error);
}

std::string ApiErrorText(const std::string& error)
{
    int number = 0;
    const char* end = error.data() + error.size();
    const auto [at, problem] = std::from_chars(error.data(), end, number);
    if (error.empty() || problem != std::errc() || at != end)
        return error; // not an errno: told as it is
    return ApiErrorText(number);
}

} // namespace karvel
