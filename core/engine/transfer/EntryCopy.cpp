#include "core/engine/transfer/EntryCopy.h"

#include "core/engine/transfer/DataCopy.h"
#include "core/engine/transfer/EntryAttributes.h"
#include "core/engine/transfer/UniqueFd.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace karvel::transfer {

Place Place::OfPath(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return {AT_FDCWD, ".", path};
    return {AT_FDCWD, slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

std::string UniqueTempName()
{
    return NewHiddenName();
}

namespace {

Place WithName(const Place& place, std::string name)
{
    return {place.base, place.dir, std::move(name)};
}

// Puts the complete entry at from in the place of the one at to in one step. An exchange
// followed by removing the old entry spares the forced write-back that some file systems do
// when a rename replaces a file; plain rename where exchange is not offered.
int RenameOver(const Place& from, const Place& to)
{
    const std::string source = from.Path();
    const std::string target = to.Path();
    if (::renameat2(from.base, source.c_str(), to.base, target.c_str(), RENAME_EXCHANGE) != 0) {
        if (errno != EINVAL && errno != ENOSYS && errno != ENOENT) // ENOENT: no target yet
            return errno;
        return ::renameat(from.base, source.c_str(), to.base, target.c_str()) == 0 ? 0 : errno;
    }
    if (::unlinkat(from.base, source.c_str(), 0) == 0)
        return 0;
    const int error = errno; // a folder stood at the target: put both back
    ::renameat2(from.base, source.c_str(), to.base, target.c_str(), RENAME_EXCHANGE);
    return error;
}

// Gives a finished entry standing under a temporary name its real name, then drops the
// temporary name whatever happened.
int PublishNamed(const Place& temp, const Place& to, Existing existing)
{
    int result;
    if (existing == Existing::Refuse)
        result = RenameNoReplace(temp, to);
    else
        result = MayReplace(to);
    if (result == 0 && existing == Existing::Replace)
        result = RenameOver(temp, to);
    if (result != 0)
        ::unlinkat(temp.base, temp.Path().c_str(), 0);
    return result;
}

// Whether this process may link an unnamed file by its descriptor alone (a privilege on older
// kernels; newer ones let the file's opener): 2-3.5 us a file less than through /proc. Told by
// the first file linked: -1 not yet, 0 no, 1 yes.
std::atomic<int> g_linkByDescriptor{-1};

int LinkUnnamed(int fd, const Place& to)
{
    const std::string path = to.Path();
    const int direct = g_linkByDescriptor.load(std::memory_order_relaxed);
    int directError = 0;
    if (direct != 0) {
        if (::linkat(fd, "", to.base, path.c_str(), AT_EMPTY_PATH) == 0) {
            if (direct < 0)
                g_linkByDescriptor.store(1, std::memory_order_relaxed);
            return 0;
        }
        directError = errno;
        if (directError == EEXIST)
            return EEXIST; // the name is taken, whichever way it is linked
    }
    char proc[40];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    if (::linkat(AT_FDCWD, proc, to.base, path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        if (direct < 0)
            g_linkByDescriptor.store(0, std::memory_order_relaxed);
        return 0;
    }
    return errno == ENOENT && directError != 0 ? directError : errno; // no /proc: what the direct form said
}

// An unnamed file becomes visible only complete: linked to the target name when it is free,
// else linked to a temporary name that is then renamed over the target.
int PublishUnnamed(int fd, const Place& to, Existing existing)
{
    const int result = LinkUnnamed(fd, to);
    if (result != EEXIST || existing == Existing::Refuse)
        return result;
    for (;;) {
        const Place temp = WithName(to, UniqueTempName());
        const int linked = LinkUnnamed(fd, temp);
        if (linked == EEXIST)
            continue;
        if (linked != 0)
            return linked;
        return PublishNamed(temp, to, existing);
    }
}

int SyncDirectory(const Place& to)
{
    UniqueFd dir{::openat(to.base, to.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (dir.fd < 0 || ::fsync(dir.fd) != 0)
        return errno;
    return 0;
}

// Opens a file for the copy's data that nobody sees yet: unnamed where the file system can
// (made with unseenMode), else under a hidden temporary name (returned in tempName) that only
// its owner may read.
int OpenTemporary(const Place& to, UniqueFd& out, std::string& tempName, mode_t unseenMode)
{
    out.fd = ::openat(to.base, to.dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, unseenMode);
    if (out.fd >= 0)
        return 0;
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
        return errno;
    for (;;) {
        tempName = UniqueTempName();
        out.fd = ::openat(to.base, WithName(to, tempName).Path().c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (out.fd >= 0)
            return 0;
        if (errno != EEXIST)
            return errno;
    }
}

} // namespace

int KeepCopyMetadata(int in, int out, const struct stat& st, bool inherits, std::optional<struct stat>* made)
{
    // The owner first: a change of owner clears set-id bits and file capabilities.
    bool ownerKept = false;
    struct stat now;
    const mode_t mode = KeepOwner(out, st, ownerKept, now);
    KeepExtendedAttributes(in, out, ownerKept, false, inherits);
    const timespec times[2] = {st.st_atim, st.st_mtim};
    const bool known = now.st_mode != ~mode_t{0};
    const bool setMode = !known || (now.st_mode & 07777) != mode;
    if (::futimens(out, times) != 0 || (setMode && ::fchmod(out, mode) != 0))
        return errno;
    if (made && known) {
        now.st_mode = (now.st_mode & S_IFMT) | mode;
        now.st_atim = st.st_atim;
        now.st_mtim = st.st_mtim;
        *made = now;
    }
    return 0;
}

namespace {

// The data, then (unless the caller takes it: metadataLater) the metadata.
int FinishData(int in, int out, const struct stat& st, const CopyOptions& options, bool metadataLater,
               std::optional<struct stat>* made)
{
    // Not known to cross: the same-file-system paths are tried, and refuse with EXDEV if not.
    if (const int copied = CopyFileData(in, out, st, options.crossDevice.value_or(false)))
        return copied;
    return metadataLater ? 0 : KeepCopyMetadata(in, out, st, !options.inheritsNoAcl, made);
}

int StageRegular(int in, const struct stat& st, const Place& to, const CopyOptions& options, StagedCopy& staged,
                 bool metadataLater = false, std::optional<struct stat>* made = nullptr)
{
    if (options.existing == Existing::Refuse && !options.targetChecked &&
        ::faccessat(to.base, to.Path().c_str(), F_OK, AT_SYMLINK_NOFOLLOW) == 0)
        return EEXIST; // known before any byte is copied
    UniqueFd out;
    std::string tempName;
    // Where nobody can open it, the copy is made with its permission bits: often no change
    // of mode is left to do once its data is in.
    const mode_t unseenMode = st.st_mode & 0777;
    if (options.ownFolder) {
        out.fd = ::openat(to.base, to.Path().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, unseenMode);
        if (out.fd < 0)
            return errno;
    } else if (const int opened = OpenTemporary(to, out, tempName, unseenMode)) {
        return opened;
    }
    if (const int result = FinishData(in, out.fd, st, options, metadataLater, made)) {
        if (!tempName.empty() || options.ownFolder)
            ::unlinkat(to.base, (options.ownFolder ? to : WithName(to, tempName)).Path().c_str(), 0);
        return result;
    }
    staged.named = options.ownFolder;
    staged.tempName = tempName;
    staged.size = st.st_size;
    staged.file = std::move(out); // held for a flush of this file alone (durable)
    return 0;
}

// A symbolic link is copied as the link itself; a fifo, socket or device as a new node.
int StageSpecial(const Place& from, const Place& to, StagedCopy& staged)
{
    struct stat st;
    if (::fstatat(from.base, from.Path().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    if (S_ISDIR(st.st_mode))
        return EISDIR;
    if (S_ISREG(st.st_mode))
        return EAGAIN; // changed under us
    Place temp = WithName(to, UniqueTempName());
    if (S_ISLNK(st.st_mode)) {
        std::string text(static_cast<std::size_t>(st.st_size) + 1, '\0');
        const ssize_t length = ::readlinkat(from.base, from.Path().c_str(), text.data(), text.size());
        if (length < 0)
            return errno;
        if (static_cast<std::size_t>(length) >= text.size())
            return EAGAIN;
        text.resize(static_cast<std::size_t>(length));
        while (::symlinkat(text.c_str(), temp.base, temp.Path().c_str()) != 0) {
            if (errno != EEXIST)
                return errno;
            temp.name = UniqueTempName();
        }
    } else {
        // Owner-only until its owner is settled: a node never has set-id bits it may not keep.
        while (::mknodat(temp.base, temp.Path().c_str(), (st.st_mode & S_IFMT) | 0600, st.st_rdev) != 0) {
            if (errno != EEXIST)
                return errno;
            temp.name = UniqueTempName();
        }
    }
    const mode_t mode = KeepOwnerAt(temp.base, temp.Path().c_str(), st);
    // A node whose modes cannot be set stays owner-only: never more open than its source.
    [[maybe_unused]] const int modesSet = S_ISLNK(st.st_mode) ? 0 : ::fchmodat(temp.base, temp.Path().c_str(), mode, 0);
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ::utimensat(temp.base, temp.Path().c_str(), times, AT_SYMLINK_NOFOLLOW);
    staged.tempName = temp.name;
    return 0;
}

} // namespace

namespace {

// The staged copy made ready for to, and the source opened for reading (O_NONBLOCK: a fifo
// must not hang the open; it has no effect on regular files).
UniqueFd StartStage(const Place& from, const Place& to, const CopyOptions& options, StagedCopy& staged)
{
    staged.file = UniqueFd();
    staged.tempName.clear();
    staged.named = false;
    staged.size = 0;
    staged.to = to;
    staged.existing = options.existing;
    return UniqueFd{
        ::openat(from.base, from.Path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
}

} // namespace

int StageCopy(const Place& from, const Place& to, const CopyOptions& options, StagedCopy& staged)
{
    UniqueFd in = StartStage(from, to, options, staged);
    if (in.fd < 0) {
        if (errno == ELOOP || errno == ENXIO)
            return StageSpecial(from, to, staged);
        return errno;
    }
    struct stat st;
    if (::fstat(in.fd, &st) != 0)
        return errno;
    if (S_ISDIR(st.st_mode))
        return EISDIR;
    if (!S_ISREG(st.st_mode)) {
        ::close(in.Release());
        return StageSpecial(from, to, staged);
    }
    return StageRegular(in.fd, st, to, options, staged);
}

int StageCopyOf(const Place& from, const struct stat& source, const Place& to, const CopyOptions& options,
                StagedCopy& staged, UniqueFd* metadataFrom, std::optional<struct stat>* made)
{
    if (!S_ISREG(source.st_mode))
        return StageCopy(from, to, options, staged);
    UniqueFd in = StartStage(from, to, options, staged);
    if (in.fd < 0) {
        if (errno == ELOOP || errno == ENXIO) // no longer the file that was looked at
            return StageSpecial(from, to, staged);
        return errno;
    }
    if (const int result = StageRegular(in.fd, source, to, options, staged, metadataFrom != nullptr, made))
        return result;
    if (metadataFrom)
        *metadataFrom = std::move(in);
    return 0;
}

int PublishCopy(StagedCopy& staged)
{
    int result;
    if (staged.named)
        result = 0;
    else if (staged.tempName.empty())
        result = PublishUnnamed(staged.file.fd, staged.to, staged.existing);
    else
        result = PublishNamed(WithName(staged.to, staged.tempName), staged.to, staged.existing);
    if (result != 0)
        return result; // still staged: the caller names it otherwise, or drops it
    staged.file = UniqueFd();
    staged.tempName.clear();
    staged.named = false;
    return result;
}

void DropStagedCopy(StagedCopy& staged)
{
    if (staged.named)
        ::unlinkat(staged.to.base, staged.to.Path().c_str(), 0);
    else if (!staged.tempName.empty())
        ::unlinkat(staged.to.base, WithName(staged.to, staged.tempName).Path().c_str(), 0);
    staged.file = UniqueFd();
    staged.tempName.clear();
    staged.named = false;
}

// A file the user cannot write is not replaced behind their back. Root may write anything, so
// for root a file that nobody may write (made read-only on purpose) counts as unwritable.
int MayReplace(const Place& to)
{
    if (::faccessat(to.base, to.Path().c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? 0 : errno;
    struct stat st;
    if (::geteuid() == 0 && ::fstatat(to.base, to.Path().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(st.st_mode) && (st.st_mode & 0222) == 0)
        return EACCES;
    return 0;
}

namespace {

// A staged copy on the disk (durable) and named.
int FinishCopy(StagedCopy& staged, const Place& to, const CopyOptions& options)
{
    if (options.durable) {
        // The data on the disk before the name: a cut never leaves a name on missing data.
        if (staged.file.Ok() && ::fsync(staged.file.fd) != 0) {
            const int error = errno;
            DropStagedCopy(staged);
            return error;
        }
    }
    const int result = PublishCopy(staged);
    if (result != 0)
        DropStagedCopy(staged);
    else if (options.durable)
        return SyncDirectory(to);
    return result;
}

} // namespace

int CopyEntry(const Place& from, const Place& to, const CopyOptions& options)
{
    StagedCopy staged;
    if (const int result = StageCopy(from, to, options, staged))
        return result;
    return FinishCopy(staged, to, options);
}

int CopyEntryOf(const Place& from, const struct stat& source, const Place& to, const CopyOptions& options)
{
    StagedCopy staged;
    if (const int result = StageCopyOf(from, source, to, options, staged))
        return result;
    return FinishCopy(staged, to, options);
}

Stamp StampOf(const struct stat& st)
{
    return {st.st_size, st.st_mtim, st.st_ctim, st.st_ino, st.st_mode};
}

int ReadStamp(const Place& place, Stamp& stamp)
{
    struct stat st;
    if (::fstatat(place.base, place.Path().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    stamp = StampOf(st);
    return 0;
}

bool SameStamp(const Stamp& a, const Stamp& b)
{
    const auto same = [](const timespec& x, const timespec& y) {
        return x.tv_sec == y.tv_sec && x.tv_nsec == y.tv_nsec;
    };
    return a.size == b.size && a.inode == b.inode && same(a.modified, b.modified) && same(a.changed, b.changed);
}

int RenameNoReplace(const Place& from, const Place& to)
{
    const std::string source = from.Path();
    const std::string target = to.Path();
    if (::renameat2(from.base, source.c_str(), to.base, target.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // File systems without the flag: a hard link refuses an existing name just as well.
    struct stat st;
    if (::fstatat(from.base, source.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    if (!S_ISDIR(st.st_mode)) {
        if (::linkat(from.base, source.c_str(), to.base, target.c_str(), 0) == 0) {
            ::unlinkat(from.base, source.c_str(), 0);
            return 0;
        }
        if (errno == EEXIST || errno == EXDEV || errno == ENOENT)
            return errno;
    }
    // Neither: look, then rename (a narrow race, where nothing better is offered).
    if (::fstatat(to.base, target.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return EEXIST;
    return ::renameat(from.base, source.c_str(), to.base, target.c_str()) == 0 ? 0 : errno;
}

} // namespace karvel::transfer
