/*
 * Small path, directory and home-folder helpers built on FileServices and POSIX calls. Their only
 * state is the probe-name counter and a random generator per thread, which keep writable-test
 * names unique. Failures come back as false, as errno values or as empty strings. An exception
 * from the pumpEvents callback is passed on once the probe file has been removed.
 */
#include "core/system/MiscFunctions.h"

#include "core/system/FileServices.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <random>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace karvel {

void RemoveDir(const std::string& path)
{
    // The errno result is discarded on purpose: a directory that is not empty, or missing, is left
    // alone.
    RemoveOneDirectory(path);
}

std::string StripInvalidNameChars(std::string& text)
{
    std::string kept;
    kept.reserve(text.size());
    for (const char c : text) {
        // Every character in the set is dropped and all others kept. "  a:b?  " becomes "  ab  ",
        // and the trim below gives "ab".
        if (std::string_view("*?:/\\<>|\"").find(c) == std::string_view::npos)
            kept += c;
    }
    const auto first = kept.find_first_not_of(' ');
    if (first == std::string::npos)
        kept.clear();
    else
        kept = kept.substr(first, kept.find_last_not_of(' ') - first + 1);
    text = kept;
    return text;
}

std::string AddBackslash(std::string& path)
{
    // "" becomes "/", "a" becomes "a/", and "a/" stays as it is.
    if (path.empty() || path.back() != '/')
        path += '/';
    return path;
}

bool MakeDir(const std::string& path)
{
    return MakeOneDirectory(path) == 0;
}

namespace {

// A name no file of the user's can carry by chance; hidden, so no listing ever shows it.
std::string ProbeName()
{
    static std::atomic<unsigned> counter{0};
    // The pid separates processes, the atomic counter separates calls within a process, and the
    // random part separates runs that reuse a pid.
    static thread_local std::mt19937_64 random{std::random_device{}()};
    return ".karvel-write-probe-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" +
           std::to_string(random() % 1000000007ULL);
}

} // namespace

bool IsDirectoryWritable(std::string& path, const std::function<void()>& pumpEvents)
{
    AddBackslash(path);
    std::string probe;
    int fd = -1;
    // Exclusive create: the probe is always a file made here, never one that was already there.
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        probe = path + ProbeName();
        // O_EXCL fails with EEXIST only on a name clash, and up to 8 fresh names are tried. Any
        // other error, such as EACCES or EROFS, answers false at once. O_NOFOLLOW refuses a link
        // lying at the probe path.
        fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;
    static constexpr char kLine[] = "This directory is writable.\r\n";
    // A short write counts as a failure, like an error return.
    const bool written = ::write(fd, kLine, sizeof kLine - 1) == static_cast<ssize_t>(sizeof kLine - 1);
    // close is checked too, because a deferred write error can surface only at close.
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        ::unlink(probe.c_str());
        return false;
    }
    // The probe still exists while events are pumped. If the callback throws, the probe is removed
    // before the exception goes on.
    try {
        if (pumpEvents)
            pumpEvents();
    } catch (...) {
        ::unlink(probe.c_str());
        throw;
    }
    // The probe must also be removable: a directory that allows creating but not deleting answers
    // false.
    return ::unlink(probe.c_str()) == 0;
}

namespace {

EntryCount CountListed(DirectoryListing& listing, std::int32_t stopAt)
{
    EntryCount result;
    // A missing directory counts 0 with error 0. Any other open failure counts 0 with that errno.
    if (listing.OpenError() != 0) {
        if (listing.OpenError() != ENOENT)
            result.error = listing.OpenError();
        return result;
    }
    // With stopAt 1, counting stops after the first entry. With stopAt 0 or less, nothing is read
    // and error stays 0.
    while (result.count < stopAt) {
        const auto entry = listing.Next();
        if (!entry)
            break;
        ++result.count;
    }
    // This is 0 when the listing ended normally or when stopAt was reached; it is the errno only
    // when readdir failed.
    result.error = listing.ReadError();
    return result;
}

} // namespace

EntryCount CountEntries(const std::string& directory, std::int32_t stopAt)
{
    DirectoryListing listing(directory);
    return CountListed(listing, stopAt);
}

EntryCount CountEntries(int dir, std::int32_t stopAt)
{
    DirectoryListing listing(dir);
    return CountListed(listing, stopAt);
}

bool IsWindowsNT()
{
    return true;
}

bool IsRootDirectory(const std::string& path)
{
    if (path.empty())
        return false;
    struct statx self
    {
    };
    // statx follows a final link here (flags are 0). stx_attributes_mask says whether the kernel
    // reports the mount-root attribute at all.
    if (::statx(AT_FDCWD, path.c_str(), 0, STATX_INO, &self) != 0)
        return false;
    const bool kernelKnows = self.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT;
    if (kernelKnows && (self.stx_attributes & STATX_ATTR_MOUNT_ROOT))
        return true;
    // The root is its own parent (also in a chroot, which is no mount); without the kernel's
    // mount-root attribute a mount point shows as another device than its parent.
    struct stat here, parent;
    // "/mnt" gives "/mnt/..", and "/" gives "/..", which resolves to "/" itself.
    const std::string up = (path.back() == '/' ? path : path + "/") + "..";
    if (::stat(path.c_str(), &here) != 0 || ::stat(up.c_str(), &parent) != 0)
        return false;
    if (here.st_dev == parent.st_dev && here.st_ino == parent.st_ino)
        return true;
    // A different device from the parent marks a mount point only when the kernel gave no
    // mount-root answer. When it did answer no, a device change alone does not count.
    return !kernelKnows && here.st_dev != parent.st_dev;
}

std::string HomeFolder()
{
    const auto isFolder = [](const char* path) {
        struct stat st;
        // Only an absolute path to an existing directory is accepted. stat follows links, so a
        // link to a folder counts.
        return path != nullptr && path[0] == '/' && ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
    };
    if (const char* home = std::getenv("HOME"); isFolder(home))
        return home;
    // The password database is consulted only when $HOME is unset, relative, missing or not a
    // folder.
    if (const passwd* user = ::getpwuid(::getuid()); user != nullptr && isFolder(user->pw_dir))
        return user->pw_dir;
    return {};
}

} // namespace karvel
