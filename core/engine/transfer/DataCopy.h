#pragma once

// Moving the bytes of one open file into another at the fastest path the file systems offer:
// a reflink clone, an in-kernel copy (copy_file_range, then sendfile), plain read/write last.

#include <atomic>
#include <cstdint>
#include <functional>
#include <sys/stat.h>
#include <sys/types.h>

namespace karvel::transfer {

// What the copies made on this thread answer to while one is under way: a stop flag, tested
// between chunks of a few megabytes (a stopped copy ends with ECANCELED), and the bytes as they
// arrive. Set for a scope by the one who runs the copies; the transfer calls stay unaware.
struct CopyWatch
{
    const std::atomic<bool>* stop = nullptr;
    std::function<void(std::int64_t bytes)> copied;
    std::int64_t graceBytes = 0; // copied in any case before the stop flag is heeded
    bool cancelled = false;      // set when a copy ended on the stop flag
};

class CopyWatchScope final
{
public:
    explicit CopyWatchScope(CopyWatch watch);
    ~CopyWatchScope();
    // A copy under this scope was abandoned on the stop flag.
    bool Cancelled() const;
    CopyWatchScope(const CopyWatchScope&) = delete;
    CopyWatchScope& operator=(const CopyWatchScope&) = delete;

private:
    CopyWatch m_previous;
};

// Copies the source's bytes (its size as source tells) from the start of in to out (both at
// offset 0). Returns 0 or the errno. A source that shrinks meanwhile ends the copy early;
// bytes added meanwhile are not taken. ECANCELED when the watch's stop flag was raised before
// the last chunk.
int CopyFileData(int in, int out, const struct stat& source, bool crossDevice);

} // namespace karvel::transfer
