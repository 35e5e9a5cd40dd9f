/*
 * Tells whether another process may be writing a regular file by trying a read lease, which the
 * kernel refuses while the file is open for writing; a file the process may not lease, or any
 * failed step, gives Unknown. IgnoreLeaseSignals makes SIGIO ignored so lease break notices do not
 * end the process.
 */
#include "core/engine/watch/WriterProbe.h"

#include "core/engine/transfer/UniqueFd.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace karvel::watch {

namespace {

constexpr unsigned kCapLease = 28;

bool HasLeaseCapability()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    // kCapLease indexes bits across 32-bit words: 28 / 32 picks word 0 and 28 % 32 bit 28 of its
    // effective set.
    return (data[kCapLease / 32].effective & (1u << (kCapLease % 32))) != 0;
}

bool MayTakeLease(const struct stat& st)
{
    return st.st_uid == ::geteuid() || HasLeaseCapability();
}

// Read-only, so the probe is no writer itself; without waiting on another's lease; without
// touching the access time where the owner may ask that.
int OpenForProbe(int sourceDir, const std::string& name)
{
    constexpr int kFlags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    const int fd = ::openat(sourceDir, name.c_str(), kFlags | O_NOATIME);
    // O_NOATIME fails with EPERM where the caller neither owns the file nor may override that, so
    // the open is retried without it.
    if (fd >= 0 || errno != EPERM)
        return fd;
    return ::openat(sourceDir, name.c_str(), kFlags);
}

} // namespace

void IgnoreLeaseSignals()
{
    struct sigaction ignore
    {
    };
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGIO, &ignore, nullptr);
}

OpenForWriting ProbeWriters(int sourceDir, const std::string& name, const struct stat& st)
{
    if (!S_ISREG(st.st_mode) || !MayTakeLease(st))
        return OpenForWriting::Unknown;
    const transfer::UniqueFd file{OpenForProbe(sourceDir, name)};
    if (!file.Ok()) // EWOULDBLOCK: another holds a write lease, and may be writing under it
        return errno == EWOULDBLOCK ? OpenForWriting::Yes : OpenForWriting::Unknown;
    struct stat now;
    if (::fstat(file.fd, &now) != 0)
        return OpenForWriting::Unknown;
    // Another device or inode means the name was replaced between the caller's stat and this open,
    // so it counts as written.
    if (now.st_dev != st.st_dev || now.st_ino != st.st_ino)
        return OpenForWriting::Yes;
    if (::fcntl(file.fd, F_SETLEASE, F_RDLCK) == 0) {
        ::fcntl(file.fd, F_SETLEASE, F_UNLCK);
        return OpenForWriting::No;
    }
    return errno == EAGAIN || errno == EBUSY ? OpenForWriting::Yes : OpenForWriting::Unknown;
}

} // namespace karvel::watch
