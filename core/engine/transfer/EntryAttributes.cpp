/*
 * Copies owner, group, permission bits and selected extended attributes from a source entry onto
 * its copy. The KeepOwner variants try fchown with both ids, then the group alone, read the
 * target's status back, and derive the mode from what actually held. KeepExtendedAttributes lists
 * the source's attribute names and copies those Carried allows. It then removes any inherited ACLs
 * the source lacks. Its ownerKept flag, taken from the owner step, decides whether security.* and
 * trusted.* go along.
 */
#include "core/engine/transfer/EntryAttributes.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace karvel::transfer {

namespace {

constexpr mode_t kSetIdBits = S_ISUID | S_ISGID;
constexpr std::string_view kAccessAcl = "system.posix_acl_access";
constexpr std::string_view kDefaultAcl = "system.posix_acl_default";

// Both ids must match: a copy that kept its group but not its owner counts as not kept.
bool Kept(const struct stat& now, const struct stat& source)
{
    return now.st_uid == source.st_uid && now.st_gid == source.st_gid;
}

// Owner and group where allowed; failing that the group alone (a user may give a file any
// group they belong to). Which of them held is read back, not assumed.
template <typename Chown> void TryOwner(const struct stat& source, Chown chown)
{
    // A uid of -1 leaves the owner as it is, so this retry changes the group only.
    if (chown(source.st_uid, source.st_gid) != 0)
        chown(static_cast<uid_t>(-1), source.st_gid);
}

mode_t ModeFor(const struct stat& now, const struct stat& source)
{
    // Keeps permission, sticky and set-id bits; for example 0104755 gives 04755, and 0755 when the
    // owner was not kept.
    const mode_t mode = source.st_mode & 07777;
    return Kept(now, source) ? mode : mode & ~kSetIdBits;
}

bool StartsWith(std::string_view name, std::string_view prefix)
{
    return name.substr(0, prefix.size()) == prefix;
}

// user.* and both ACLs always go; security.* and trusted.* go only with the owner kept.
bool Carried(std::string_view name, bool ownerKept)
{
    if (StartsWith(name, "user.") || name == kAccessAcl || name == kDefaultAcl)
        return true;
    return ownerKept && (StartsWith(name, "security.") || StartsWith(name, "trusted."));
}

// The attribute names of fd, NUL-separated; empty when it has none or cannot say.
std::vector<char> NamesOf(int fd)
{
    for (;;) {
        // A probe with no buffer; zero (no attributes) or an error gives an empty list.
        const ssize_t size = ::flistxattr(fd, nullptr, 0);
        if (size <= 0)
            return {};
        std::vector<char> names(static_cast<std::size_t>(size));
        // The second call may return fewer bytes than probed, so the vector is trimmed to what
        // came back.
        const ssize_t got = ::flistxattr(fd, names.data(), names.size());
        if (got >= 0) {
            names.resize(static_cast<std::size_t>(got));
            return names;
        }
        if (errno != ERANGE) // grew meanwhile: ask again
            return {};
    }
}

bool ValueOf(int fd, const char* name, std::vector<char>& value)
{
    for (;;) {
        // Same probe-then-read loop as NamesOf; any error other than ERANGE gives false.
        const ssize_t size = ::fgetxattr(fd, name, nullptr, 0);
        if (size < 0)
            return false;
        value.resize(static_cast<std::size_t>(size));
        const ssize_t got = ::fgetxattr(fd, name, value.data(), value.size());
        if (got >= 0) {
            value.resize(static_cast<std::size_t>(got));
            return true;
        }
        if (errno != ERANGE)
            return false;
    }
}

} // namespace

mode_t KeepOwner(int target, const struct stat& source)
{
    TryOwner(source, [&](uid_t uid, gid_t gid) { return ::fchown(target, uid, gid); });
    struct stat now;
    if (::fstat(target, &now) != 0)
        return source.st_mode & 07777 & ~kSetIdBits;
    return ModeFor(now, source);
}

mode_t KeepOwner(int target, const struct stat& source, bool& kept, struct stat& now)
{
    // Unreadable status reports kept as false and returns the source mode without set-id bits.
    if (::fstat(target, &now) != 0) {
        kept = false;
        now.st_mode = ~mode_t{0}; // not known: set it
        return source.st_mode & 07777 & ~kSetIdBits;
    }
    // fchown is tried only when owner or group differ, so a target already right costs one fstat.
    if (!Kept(now, source)) {
        TryOwner(source, [&](uid_t uid, gid_t gid) { return ::fchown(target, uid, gid); });
        if (::fstat(target, &now) != 0) {
            now.st_uid = static_cast<uid_t>(-1);
            now.st_mode = ~mode_t{0}; // not known: set it
        }
    }
    kept = Kept(now, source);
    return ModeFor(now, source);
}

mode_t KeepOwnerAt(int directory, const char* name, const struct stat& source)
{
    TryOwner(source, [&](uid_t uid, gid_t gid) { return ::fchownat(directory, name, uid, gid, AT_SYMLINK_NOFOLLOW); });
    struct stat now;
    if (::fstatat(directory, name, &now, AT_SYMLINK_NOFOLLOW) != 0)
        return source.st_mode & 07777 & ~kSetIdBits;
    return ModeFor(now, source);
}

bool OwnerKept(int target, const struct stat& source)
{
    struct stat now;
    return ::fstat(target, &now) == 0 && Kept(now, source);
}

bool KeepExtendedAttributes(int source, int target, bool ownerKept, bool targetIsFolder, bool inherits)
{
    const std::vector<char> names = NamesOf(source);
    bool accessAcl = false;
    bool defaultAcl = false;
    std::vector<char> value;
    // The names sit back to back, each ending in a NUL; at steps past the name and its NUL.
    for (std::size_t at = 0; at < names.size();) {
        const char* name = names.data() + at;
        const std::string_view view(name);
        at += view.size() + 1;
        // Attributes not carried, or whose value cannot be read, are skipped and do not set the
        // ACL flags.
        if (!Carried(view, ownerKept) || !ValueOf(source, name, value))
            continue;
        accessAcl = accessAcl || view == kAccessAcl;
        defaultAcl = defaultAcl || view == kDefaultAcl;
        // Refused (EOPNOTSUPP on vfat, EPERM for a namespace we may not write): left behind.
        ::fsetxattr(target, name, value.data(), value.size(), 0);
    }
    // An access ACL inherited from the folder that the source does not have is removed.
    if (!accessAcl && inherits)
        ::fremovexattr(target, kAccessAcl.data());
    // A non-folder target never has a default ACL removed; the result says whether one was
    // carried.
    if (defaultAcl || !targetIsFolder)
        return defaultAcl;
    // Taken off, or never there: nothing made in the folder inherits an ACL.
    return ::fremovexattr(target, kDefaultAcl.data()) != 0 && errno != ENODATA;
}

} // namespace karvel::transfer
