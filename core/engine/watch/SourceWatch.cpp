/*
 * Folds inotify and one process-wide eventfd into a single wait. Add watches each source folder
 * through its /proc/self/fd path, or reports that its file system needs listing instead, and maps
 * the watch descriptor to the source index. Wait polls both descriptors, drains the eventfd when
 * WakeWatch wrote to it, then reads every queued inotify event and sorts it into arrivals,
 * departures, ended sources or overflow.
 */
#include "core/engine/watch/SourceWatch.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace karvel::watch {
namespace {

// One per process: a signal handler knows no object. Made before the first watch waits.
std::atomic<int> g_wake{-1};

// On a race, compare_exchange_strong lets one descriptor be stored; the loser closes its own and
// returns the winner's, which the failed exchange wrote into fd.
int WakeFd()
{
    int fd = g_wake.load();
    if (fd >= 0)
        return fd;
    const int made = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (made < 0)
        return -1;
    if (!g_wake.compare_exchange_strong(fd, made)) {
        ::close(made);
        return fd;
    }
    return made;
}

// Items that left are heard too: what the watch remembers of them goes with them.
constexpr std::uint32_t kMask = IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_DELETE_SELF |
                                IN_MOVE_SELF | IN_EXCL_UNLINK | IN_ONLYDIR;

// statfs types where other machines' (or a daemon's) writes pass inotify by.
constexpr long kPolledTypes[] = {
    0x6969,                        // NFS
    0x517B,                        // SMB
    static_cast<long>(0xFE534D42), // SMB2
    static_cast<long>(0xFF534D42), // CIFS
    0x65735546,                    // FUSE
    0x01021997,                    // 9p
};

} // namespace

void WakeWatch()
{
    // Only an atomic load and a write, with no lock or allocation, so it can run in a signal
    // handler; while no watch has made the eventfd the load gives -1 and nothing is written.
    const int fd = g_wake.load();
    if (fd >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t wrote = ::write(fd, &one, sizeof one);
    }
}

bool NeedsPolling(int fd)
{
    struct statfs fs
    {
    };
    if (::fstatfs(fd, &fs) != 0)
        return false;
    for (const long type : kPolledTypes)
        if (static_cast<long>(fs.f_type) == type)
            return true;
    return false;
}

SourceWatch::SourceWatch() : m_inotify(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK))
{
    if (!m_inotify.Ok())
        m_error = errno;
    // The eventfd is made here, before any Wait, so a stop signal's WakeWatch already has a
    // descriptor to write to.
    WakeFd();
}

SourceWatch::~SourceWatch() = default;

SourceWatch::Kind SourceWatch::Add(std::size_t source, int folderFd, int& error)
{
    error = 0;
    if (NeedsPolling(folderFd))
        return Kind::Polled;
    if (!m_inotify.Ok()) {
        error = m_error;
        return Kind::Failed;
    }
    // The held folder itself, through its descriptor: a name put at its path later is not it.
    const std::string self = "/proc/self/fd/" + std::to_string(folderFd);
    const int wd = ::inotify_add_watch(m_inotify.fd, self.c_str(), kMask);
    if (wd < 0) {
        error = errno;
        return Kind::Failed;
    }
    // inotify returns the same descriptor for a folder watched twice, so a second Add overwrites
    // the entry with the later source index.
    m_sources[wd] = source;
    return Kind::Notified;
}

void SourceWatch::Remove(std::size_t source)
{
    for (auto it = m_sources.begin(); it != m_sources.end();) {
        if (it->second == source) {
            ::inotify_rm_watch(m_inotify.fd, it->first);
            it = m_sources.erase(it);
        } else {
            ++it;
        }
    }
}

SourceWatch::Heard SourceWatch::Wait(int timeoutMs)
{
    Heard heard;
    // Without inotify its slot is -1, which poll skips, so Wait still serves the wake descriptor
    // and the timeout.
    pollfd fds[2] = {{m_inotify.Ok() ? m_inotify.fd : -1, POLLIN, 0}, {WakeFd(), POLLIN, 0}};
    if (::poll(fds, 2, timeoutMs) <= 0)
        return heard; // the time passed, or a signal came (its handler wakes us too)
    // One read resets the eventfd counter to zero, so several WakeWatch calls before it give a
    // single woken.
    if (fds[1].revents & POLLIN) {
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t got = ::read(fds[1].fd, &count, sizeof count);
        heard.woken = true;
    }
    if (!(fds[0].revents & POLLIN))
        return heard;
    alignas(inotify_event) char buffer[64 * (sizeof(inotify_event) + NAME_MAX + 1)];
    // The descriptor is nonblocking: reads go on until one returns nothing, so one Wait drains
    // every queued event.
    for (;;) {
        const ssize_t got = ::read(m_inotify.fd, buffer, sizeof buffer);
        if (got <= 0)
            break;
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if (event->mask & IN_Q_OVERFLOW) {
                heard.overflow = true;
                continue;
            }
            const auto source = m_sources.find(event->wd);
            if (source == m_sources.end())
                continue;
            // IN_IGNORED and IN_UNMOUNT come unasked; only IN_IGNORED ends the descriptor, so only
            // it erases the mapping, and a deleted folder may report gone twice.
            if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT)) {
                heard.gone.push_back(source->second);
                if (event->mask & IN_IGNORED)
                    m_sources.erase(source);
                continue;
            }
            if (event->len == 0 || event->name[0] == '\0')
                continue;
            if (event->mask & (IN_DELETE | IN_MOVED_FROM))
                heard.left.emplace_back(source->second, std::string(event->name));
            else
                heard.names.emplace_back(source->second, std::string(event->name));
        }
    }
    return heard;
}

} // namespace karvel::watch
