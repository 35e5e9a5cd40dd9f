#pragma once

// What a watch hears of its sources: one inotify watch per source folder (its items are the
// entries directly inside it), set on the folder the run holds open, never looked up by its
// path again. A source where inotify cannot see other machines' writes (a network or FUSE
// file system) is listed again at intervals instead. Waiting costs nothing while nothing
// arrives: no timer runs unless the caller asks for one.

#include "core/engine/transfer/UniqueFd.h"

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

namespace karvel::watch {

// Wakes a SourceWatch::Wait at once: safe in a signal handler (a stop).
void WakeWatch();

class SourceWatch final
{
public:
    SourceWatch();
    ~SourceWatch();
    SourceWatch(const SourceWatch&) = delete;
    SourceWatch& operator=(const SourceWatch&) = delete;

    // 0, or why inotify could not be had.
    int Error() const { return m_error; }

    enum class Kind
    {
        Notified, // inotify tells of its new items
        Polled,   // listed again at intervals: inotify would miss other machines' writes
        Failed,   // neither (the errno in error)
    };
    // The source with that index, open as folderFd.
    Kind Add(std::size_t source, int folderFd, int& error);
    // Stops hearing of the source (it is gone, or was replaced).
    void Remove(std::size_t source);

    struct Heard
    {
        std::vector<std::pair<std::size_t, std::string>> names; // items that arrived or changed
        std::vector<std::pair<std::size_t, std::string>> left;  // items that left their source
        std::vector<std::size_t> gone;                          // sources removed or moved away: their watches ended
        bool overflow = false;                                  // events were lost: every source is to be listed again
        bool woken = false;                                     // WakeWatch was called
    };
    // Waits up to timeoutMs (-1: until something comes) and returns what came.
    Heard Wait(int timeoutMs);

private:
    transfer::UniqueFd m_inotify;
    int m_error = 0;
    std::unordered_map<int, std::size_t> m_sources; // by watch descriptor
};

// True when inotify on the folder open as fd would not hear of every new item.
bool NeedsPolling(int fd);

} // namespace karvel::watch
