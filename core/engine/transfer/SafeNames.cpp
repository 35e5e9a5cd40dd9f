#include "core/engine/transfer/SafeNames.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace karvel::transfer {

namespace {

constexpr const char* kHiddenPrefix = ".karvel-";
constexpr const char* kHiddenSuffix = ".part";
// Eight random bytes, two hex digits each; HiddenNameRunOf expects exactly this many digits.
constexpr std::size_t kRandomDigits = 16;

bool IsSingleName(const std::string& name)
{
    // Rejects "", "." and "..", and any "/", so the name cannot reach beyond the one folder.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

int OpenAt2(int dir, const char* path, int flags, mode_t mode)
{
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
    // openat2 rejects a nonzero mode unless the open creates, so it is passed only with O_CREAT or
    // O_TMPFILE.
    how.mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? mode : 0;
    // An absolute path or a ".." escaping dir fails with EXDEV; any link on the way fails with
    // ELOOP.
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    return static_cast<int>(::syscall(SYS_openat2, dir, path, &how, sizeof how));
}

// Kernels before openat2: one name at a time, each folder opened without following a link.
int OpenByNames(int dir, const std::string& relative, int flags, mode_t mode)
{
    // A duplicate, so that replacing at with each next folder closes only descriptors of its own,
    // never the caller's dir.
    UniqueFd at{::fcntl(dir, F_DUPFD_CLOEXEC, 0)};
    if (!at.Ok())
        return -1;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = relative.find('/', start);
        // For "a/b/c" the names are "a" (start 0), "b" (start 2), then "c", which the last branch
        // opens with the caller's flags.
        const std::string name = relative.substr(start, slash == std::string::npos ? slash : slash - start);
        // Any "..", even one that would stay inside, is refused with the same EXDEV openat2 gives
        // for a way out.
        if (name == "..") {
            errno = EXDEV;
            return -1;
        }
        if (slash == std::string::npos)
            return ::openat(at.fd, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
        // Empty names from doubled slashes, and ".", are skipped.
        if (!name.empty() && name != ".") {
            UniqueFd next{::openat(at.fd, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
            if (!next.Ok())
                return -1;
            at = std::move(next);
        }
        start = slash + 1;
    }
}

std::string& RunId()
{
    static std::string id;
    return id;
}

bool IsHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

} // namespace

int OpenGivenFolder(const std::string& path, int flags)
{
    return ::open(path.c_str(), flags | O_DIRECTORY | O_CLOEXEC);
}

int OpenFolderAt(int dir, const std::string& name, int flags)
{
    // "." is dir itself and cannot be a link, so it is opened without O_NOFOLLOW.
    if (name == ".")
        return ::openat(dir, ".", flags | O_DIRECTORY | O_CLOEXEC); // the folder itself
    if (!IsSingleName(name)) {
        errno = EINVAL;
        return -1;
    }
    return ::openat(dir, name.c_str(), flags | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

int OpenBeneath(int dir, const std::string& relative, int flags, mode_t mode)
{
    // Neither an empty nor an absolute path lies beneath dir.
    if (relative.empty() || relative[0] == '/') {
        errno = EXDEV;
        return -1;
    }
    // Set once openat2 reports ENOSYS. Any other failure, such as ELOOP, is returned as it is and
    // is never retried name by name.
    static bool noOpenAt2 = false;
    if (!noOpenAt2) {
        const int fd = OpenAt2(dir, relative.c_str(), flags, mode);
        if (fd >= 0 || errno != ENOSYS)
            return fd;
        noOpenAt2 = true;
    }
    return OpenByNames(dir, relative, flags, mode);
}

int OpenOrMakeFolder(int dir, const std::string& name, mode_t mode, bool& made)
{
    made = false;
    if (!IsSingleName(name)) {
        errno = EINVAL;
        return -1;
    }
    // EEXIST falls through to the open, whose O_NOFOLLOW and O_DIRECTORY make a link or file
    // standing there fail instead of being taken for the folder.
    if (::mkdirat(dir, name.c_str(), mode) == 0)
        made = true;
    else if (errno != EEXIST)
        return -1;
    return OpenFolderAt(dir, name);
}

HeldFolderPtr HoldFolder(int fd, int& error)
{
    if (fd < 0) { // the open's own reason, before anything else may change errno
        error = errno != 0 ? errno : EBADF;
        return nullptr;
    }
    // held now owns fd, so an fstat failure below closes it on the way out.
    auto held = std::make_shared<HeldFolder>();
    held->fd = UniqueFd(fd);
    struct stat st;
    if (!held->fd.Ok() || ::fstat(fd, &st) != 0) {
        error = errno != 0 ? errno : EBADF;
        return nullptr;
    }
    held->device = st.st_dev;
    held->inode = st.st_ino;
    // Short-circuit order makes errno come from fgetxattr. Only ENODATA (no default ACL) or
    // EOPNOTSUPP (no ACLs at all) count. Any other error leaves the flag false.
    held->passesNoAcl = S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
                        ::fgetxattr(fd, "system.posix_acl_default", nullptr, 0) < 0 &&
                        (errno == ENODATA || errno == EOPNOTSUPP);
    error = 0;
    return held;
}

bool SameFolder(const HeldFolder& folder, const struct stat& st)
{
    return S_ISDIR(st.st_mode) && st.st_dev == folder.device && st.st_ino == folder.inode;
}

bool FolderRemoved(const HeldFolder& folder)
{
    struct stat st;
    // A removed folder still open shows a link count of 0. A failing fstat counts as not removed.
    return ::fstat(folder.fd.fd, &st) == 0 && st.st_nlink == 0;
}

bool KeepsOwners(int fd)
{
    constexpr long kMsdos = 0x4d44;
    constexpr long kExfat = 0x2011BAB0;
    constexpr long kNtfs = 0x5346544e;
    constexpr long kNtfs3 = 0x7366746e;
    struct statfs fs;
    // When the file system cannot be asked, owners are assumed kept.
    if (::fstatfs(fd, &fs) != 0)
        return true;
    const long type = static_cast<long>(fs.f_type);
    return type != kMsdos && type != kExfat && type != kNtfs && type != kNtfs3;
}

void SetHiddenNameRun(const std::string& runId)
{
    RunId() = runId;
}

const std::string& HiddenNameRun()
{
    std::string& id = RunId();
    // For example pid 4321 gives "p4321". It is stored, so every later call returns it until
    // SetHiddenNameRun replaces it.
    if (id.empty()) // no run named one: this process's own stand-in
        id = std::string(1, 'p').append(std::to_string(::getpid()));
    return id;
}

std::string NewHiddenName()
{
    unsigned char bytes[kRandomDigits / 2];
    std::size_t got = 0;
    // A short read continues at got, until all eight bytes are filled.
    while (got < sizeof bytes) {
        const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n > 0)
            got += static_cast<std::size_t>(n);
        else if (errno != EINTR)
            break; // never: getrandom only waits for the pool at boot
    }
    static const char* const kHex = "0123456789abcdef";
    // For example run "p4321" gives ".karvel-p4321-", then the digits, then ".part".
    std::string name = kHiddenPrefix + HiddenNameRun() + "-";
    for (const unsigned char byte : bytes) {
        // High nibble first, lowercase, which is the only form IsHex accepts.
        name.push_back(kHex[byte >> 4]);
        name.push_back(kHex[byte & 0xF]);
    }
    return name + kHiddenSuffix;
}

std::optional<std::string> HiddenNameRunOf(const std::string& name)
{
    const std::string prefix = kHiddenPrefix;
    const std::string suffix = kHiddenSuffix;
    // 1 + 16 + 5 = 22 characters at the end.
    const std::size_t tail = 1 + kRandomDigits + suffix.size(); // "-" digits ".part"
    // Strictly longer than prefix plus tail, so the run id has at least one character: 8 + 22
    // means a name needs 31 or more.
    if (name.size() <= prefix.size() + tail || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
        return std::nullopt;
    // The dash is found from the end, so a run id that itself holds "-" is still returned whole.
    const std::size_t dash = name.size() - tail;
    if (name[dash] != '-')
        return std::nullopt;
    for (std::size_t i = dash + 1; i < dash + 1 + kRandomDigits; ++i)
        if (!IsHex(name[i]))
            return std::nullopt;
    return name.substr(prefix.size(), dash - prefix.size());
}

} // namespace karvel::transfer
