/*
 * Finds and guards the per-user folder that holds run journals and logs, and opens, lists, locks
 * and prunes the files in it. OpenJournalFolder opens the folder without following a link, then
 * refuses it when it belongs to another user or its mode is not 0700. Each file inside is then
 * opened by one plain name relative to that folder's descriptor, with O_NOFOLLOW. A journal whose
 * flock another open file holds counts as a run still going. Ids begin with the time, so a reverse
 * name sort lists the newest first.
 */
#include "core/engine/journal/JournalFolder.h"

#include "core/engine/Transfers.h"
#include "core/engine/journal/RunJournal.h"
#include "core/system/MiscFunctions.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace karvel::journal {
namespace {

constexpr const char* kSuffix = ".journal";
constexpr const char* kLogSuffix = ".log";

// A reader holds the lock shared for a moment: an undo waits this long before it calls the
// journal's run still going.
constexpr int kLockTries = 50;
// 50 tries 10 ms apart: about half a second before the lock is given up.
constexpr useconds_t kLockPauseUs = 10000;

// Makes each missing folder of path, owner-only.
int MakeFolders(const std::string& path)
{
    // The search starts after a leading '/'. "/a/b" makes "/a", then "/a/b", where npos takes the
    // whole path.
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        // An existing folder keeps its own modes. OpenJournalFolder then judges them.
        if (!part.empty() && ::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return errno;
        if (slash == std::string::npos)
            return 0;
    }
}

std::string ModeText(mode_t mode)
{
    char text[8];
    // Only the permission bits are shown. A folder mode of 040700 prints as "0700".
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

} // namespace

std::string JournalFolder()
{
    // A relative XDG_STATE_HOME is ignored in favour of the home folder.
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && state[0] == '/')
        return std::string(state) + "/karvel/runs";
    const std::string home = HomeFolder();
    if (home.empty())
        return {};
    return home + "/.local/state/karvel/runs";
}

int OpenJournalFolder(const std::string& folder, bool make, std::string& why)
{
    why.clear();
    if (folder.empty()) {
        why = "no home folder to keep it in";
        errno = ENOENT;
        return -1;
    }
    if (make) {
        if (const int made = MakeFolders(folder)) {
            why = ApiErrorText(made) + " on " + folder;
            errno = made;
            return -1;
        }
    }
    // O_NOFOLLOW refuses a link in the last component. A link higher up is still followed.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        struct stat st;
        // A link can fail as ELOOP or as ENOTDIR. lstat tells the second case from a plain file in
        // the folder's place.
        if (error == ELOOP || (error == ENOTDIR && ::lstat(folder.c_str(), &st) == 0 && S_ISLNK(st.st_mode)))
            why = folder + " is a link";
        else if (error != ENOENT || make)
            why = ApiErrorText(error) + " on " + folder;
        errno = error;
        return -1;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0)
        why = ApiErrorText(errno) + " on " + folder;
    else if (st.st_uid != ::geteuid())
        why = folder + " belongs to another user (uid " + std::to_string(st.st_uid) + ")";
    else if ((st.st_mode & 0777) != 0700)
        why = folder + " is not closed to others (mode " + ModeText(st.st_mode) + ", not 0700)";
    if (why.empty())
        return fd;
    ::close(fd);
    // A folder that opened but was refused reports EACCES, and why holds the reason.
    errno = EACCES;
    return -1;
}

std::string JournalPath(const std::string& folder, const std::string& id)
{
    return folder + "/" + JournalFileName(id);
}

std::string JournalFileName(const std::string& id)
{
    return id + kSuffix;
}

std::string NoJournalWarning(const std::string& why)
{
    return std::string(kNoJournalWarningStart) + why + "): this run cannot be undone.";
}

std::string JournalFolderProblem()
{
    const std::string folder = JournalFolder();
    std::string why;
    const transfer::UniqueFd dir{OpenJournalFolder(folder, true, why)};
    // Empty text means the folder exists or was made, and it passed the checks. The descriptor
    // closes on return.
    if (!dir.Ok() && why.empty())
        why = ApiErrorText(errno) + " on " + folder;
    return why;
}

std::string RunLogFileName(const std::string& id)
{
    return id + kLogSuffix;
}

namespace {

// A journal's or a log's file, one plain name in the folder: -1 with errno.
int OpenRunFile(int folder, const std::string& id, const std::string& name, int flags, mode_t mode = 0)
{
    // An id with a '/' or a leading '.' is refused, so it cannot reach outside the folder or name
    // "..".
    if (id.empty() || id.find('/') != std::string::npos || id[0] == '.') {
        errno = EINVAL;
        return -1;
    }
    // O_NONBLOCK keeps the open of a FIFO from waiting for a writer. fstat then refuses anything
    // that is not a regular file.
    const int fd = ::openat(folder, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, mode);
    struct stat st;
    // A failed open returns openat's errno. A failed fstat, like a non-regular file, falls through
    // to EINVAL.
    if (fd < 0 || (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)))
        return fd;
    ::close(fd);
    errno = EINVAL;
    return -1;
}

} // namespace

int OpenJournalFile(int folder, const std::string& id, int flags)
{
    return OpenRunFile(folder, id, JournalFileName(id), flags);
}

int MakeRunLogFile(int folder, const std::string& id)
{
    // O_EXCL makes the log once per id. A second call fails with EEXIST.
    return OpenRunFile(folder, id, RunLogFileName(id), O_WRONLY | O_CREAT | O_EXCL | O_APPEND, 0600);
}

int OpenRunLogFile(int folder, const std::string& id)
{
    return OpenRunFile(folder, id, RunLogFileName(id), O_RDONLY);
}

bool ReadWholeFile(int fd, std::string& text)
{
    char chunk[65536];
    for (off_t at = 0;;) {
        // Reads from offset 0 whatever the descriptor's position, retrying on EINTR. text is
        // appended to, not cleared.
        const ssize_t got = ::pread(fd, chunk, sizeof chunk, at);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        text.append(chunk, static_cast<std::size_t>(got));
        at += got;
    }
}

bool HeldByAnother(int fd)
{
    // A non-blocking shared probe. Only EWOULDBLOCK, an exclusive lock held elsewhere, counts as
    // held. Any other failure reads as not held.
    if (::flock(fd, LOCK_SH | LOCK_NB) != 0)
        return errno == EWOULDBLOCK;
    ::flock(fd, LOCK_UN);
    return false;
}

int LockExclusive(int fd, bool wait)
{
    for (int attempt = 0;; ++attempt) {
        if (::flock(fd, wait ? LOCK_EX : LOCK_EX | LOCK_NB) == 0)
            return 0;
        if (errno == EINTR)
            continue;
        // Without wait, EWOULDBLOCK is retried kLockTries times before it is returned.
        if (errno != EWOULDBLOCK || attempt + 1 >= kLockTries)
            return errno;
        ::usleep(kLockPauseUs);
    }
}

namespace {

// The ids of the files in folder whose names end with suffix, newest first.
std::vector<std::string> ListIds(const std::string& folder, const std::string& suffix)
{
    std::vector<std::string> ids;
    std::string why;
    // make is false, so listing never creates the folder.
    const int fd = OpenJournalFolder(folder, false, why);
    if (fd < 0)
        return ids;
    // On success the DIR owns fd, and closedir closes it.
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return ids;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        // The name must be longer than the suffix and must not be hidden, so ".journal" itself is
        // skipped.
        if (name.size() > suffix.size() && name[0] != '.' &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            ids.push_back(name.substr(0, name.size() - suffix.size()));
    }
    ::closedir(dir);
    std::sort(ids.rbegin(), ids.rend()); // ids begin with the time: the newest first
    return ids;
}

} // namespace

std::vector<std::string> ListJournalIds(const std::string& folder)
{
    return ListIds(folder, kSuffix);
}

void PruneJournals(const std::string& folder, std::size_t keep, std::int64_t maxBytes)
{
    std::string why;
    const transfer::UniqueFd dir{OpenJournalFolder(folder, false, why)};
    if (!dir.Ok())
        return;
    std::int64_t total = 0;
    std::size_t kept = 0;
    for (const auto& id : ListJournalIds(folder)) {
        const transfer::UniqueFd file{OpenJournalFile(dir.fd, id, O_RDONLY)};
        struct stat st;
        if (!file.Ok() || ::fstat(file.fd, &st) != 0)
            continue;
        const bool going = HeldByAnother(file.fd);
        // Walked newest first, a journal is kept while fewer than keep are kept and total stays
        // within maxBytes. With keep 2, the third is deleted. A journal held by a running run is
        // always kept and counted, so it can push older ones out.
        if (going || (kept < keep && total + st.st_size <= maxBytes)) {
            ++kept;
            total += st.st_size;
        } else {
            ::unlinkat(dir.fd, JournalFileName(id).c_str(), 0);
        }
    }
    // A log goes with its journal (a journal is made before its log, so a run starting now
    // already has one).
    const std::vector<std::string> journals = ListJournalIds(folder);
    // The journal list is read again after pruning, and every log left without a journal is
    // deleted.
    for (const auto& id : ListIds(folder, kLogSuffix)) {
        if (std::find(journals.begin(), journals.end(), id) == journals.end())
            ::unlinkat(dir.fd, RunLogFileName(id).c_str(), 0);
    }
}

bool RunStillGoing(const std::string& folder, const std::string& id)
{
    return LookUpRun(folder, id).going;
}

RunStanding LookUpRun(const std::string& folder, const std::string& id)
{
    std::string why;
    const transfer::UniqueFd dir{OpenJournalFolder(folder, false, why)};
    if (!dir.Ok())
        return {};
    const transfer::UniqueFd file{OpenJournalFile(dir.fd, id, O_RDONLY)};
    struct stat st;
    if (!file.Ok() || ::fstat(file.fd, &st) != 0)
        return {};
    // Whether the journal belongs to the effective user, and whether another holds its lock, fill
    // RunStanding in field order. A missing folder or journal gives a default-built one.
    return {st.st_uid == ::geteuid(), HeldByAnother(file.fd)};
}

} // namespace karvel::journal
