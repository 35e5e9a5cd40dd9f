/*
 * Keeps the run's name claims in one map keyed by the path in the bin, upper-cased when the
 * destination folds case, so that two names that differ only in case meet on one entry. Each entry
 * stores the flush count at the time of its claim, and Find compares it with the current count to
 * tell whether the name is still waiting for its batch.
 */
#include "core/engine/NameClaims.h"

#include "core/engine/Utf8Case.h"

#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/vfs.h>

namespace karvel {

bool NameClaims::FoldsCase(int fd)
{
    constexpr long kMsdos = 0x4d44, kExfat = 0x2011BAB0, kNtfs3 = 0x7366746e, kNtfs = 0x5346544e,
                   kSmb2 = static_cast<long>(0xFE534D42), kCifs = static_cast<long>(0xFF534D42);
    struct statfs about;
    if (::fstatfs(fd, &about) == 0) {
        const long type = static_cast<long>(about.f_type);
        // Filesystem types, as statfs reports them in f_type, that the header names as
        // case-folding volumes.
        if (type == kMsdos || type == kExfat || type == kNtfs3 || type == kNtfs || type == kSmb2 || type == kCifs)
            return true;
    }
    constexpr int kCasefold = 0x40000000; // FS_CASEFOLD_FL
    int flags = 0;
    // Failing that, a folder carrying the case-folding flag; a failing ioctl counts as
    // case-sensitive.
    return ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & kCasefold) != 0;
}

std::string NameClaims::Key(const std::string& path) const
{
    return m_folds ? UpperCased(path) : path;
}

NameClaims::Found NameClaims::Find(const std::string& path) const
{
    if (m_claims.empty())
        return {};
    const auto found = m_claims.find(Key(path));
    if (found == m_claims.end())
        return {};
    // Pending while no flush has happened since the claim.
    return {found->second.claim, found->second.flushes == m_flushes};
}

void NameClaims::Add(const std::string& path, transfer::Claim claim)
{
    m_claims[Key(path)] = {claim, m_flushes};
}

} // namespace karvel
