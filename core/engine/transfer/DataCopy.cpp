#include "core/engine/transfer/DataCopy.h"

#include "core/system/TestPause.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <linux/fs.h>
#include <memory>
#include <mutex>
#include <sys/ioctl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace karvel::transfer {

namespace {

// A few file systems (by device) remembered for the rest of the process.
class DeviceSet final
{
public:
    bool Has(dev_t device)
    {
        std::lock_guard lock(m_mutex);
        return std::find(m_devices.begin(), m_devices.end(), device) != m_devices.end();
    }
    void Add(dev_t device)
    {
        std::lock_guard lock(m_mutex);
        m_devices.push_back(device);
    }

private:
    std::mutex m_mutex;
    std::vector<dev_t> m_devices;
};

// Those that turned a fast path down, so that it is not asked again for every file.
DeviceSet g_noClone;
DeviceSet g_noCopyRange;
// Sources whose last copy went to another file system: a run has one destination, so the
// next copy from there most likely crosses too (and sendfile serves either way).
DeviceSet g_crossing;

bool IsUnsupported(int error)
{
    return error == EOPNOTSUPP || error == ENOTTY || error == ENOSYS || error == EINVAL || error == EXDEV ||
           error == EBADF || error == EPERM;
}

// Small enough that a stop is seen within a few milliseconds on any disk of today.
constexpr std::int64_t kChunk = std::int64_t{8} << 20;

thread_local CopyWatch t_watch;

bool StopAsked()
{
    if (!t_watch.stop || t_watch.graceBytes > 0 || !t_watch.stop->load(std::memory_order_relaxed))
        return false;
    t_watch.cancelled = true;
    return true;
}

void Copied(std::int64_t bytes)
{
    if (bytes <= 0)
        return;
    t_watch.graceBytes -= bytes;
    if (t_watch.copied)
        t_watch.copied(bytes);
    // Tests that stop a copy in the middle of a file hold it here until the stop.
    HoldForTest("copy-chunk", t_watch.stop);
}

// Copied data is flushed before the copy gets its name: writing a large file's data back
// while the rest is still being copied lets the disk work alongside the copy, as the kernel's
// own write-back does for a copy that is flushed only at the end.
constexpr std::int64_t kWriteBackStep = std::int64_t{64} << 20;

void StartWriteBack(int out, std::int64_t written)
{
    if (written >= kWriteBackStep && written % kWriteBackStep < kChunk)
        ::sync_file_range(out, written - written % kWriteBackStep - kWriteBackStep, kWriteBackStep,
                          SYNC_FILE_RANGE_WRITE);
}

// Runs one in-kernel copy call until done; written is where the copy stands in the file (for
// the write-back). Returns 0, the errno, or -1 when the call is not offered for these files and
// nothing was copied yet (the caller then tries the next path).
template <typename Call> int KernelCopy(int out, std::int64_t& written, std::int64_t& remaining, Call call)
{
    bool first = true;
    while (remaining > 0) {
        if (StopAsked())
            return ECANCELED;
        const ssize_t done = call(static_cast<std::size_t>(std::min(remaining, kChunk)));
        if (done < 0) {
            if (errno == EINTR)
                continue;
            return first && IsUnsupported(errno) ? -1 : errno;
        }
        if (done == 0)
            break; // the source shrank
        remaining -= done;
        written += done;
        Copied(done);
        first = false;
        if (remaining > 0)
            StartWriteBack(out, written);
    }
    return 0;
}

int ReadWrite(int in, int out, std::int64_t remaining)
{
    constexpr std::size_t kBuffer = 1 << 20;
    const auto buffer = std::make_unique<char[]>(kBuffer);
    while (remaining > 0) {
        if (StopAsked())
            return ECANCELED;
        const ssize_t got =
            ::read(in, buffer.get(), static_cast<std::size_t>(std::min<std::int64_t>(remaining, kBuffer)));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (got == 0)
            break;
        for (ssize_t put = 0; put < got;) {
            const ssize_t wrote = ::write(out, buffer.get() + put, static_cast<std::size_t>(got - put));
            if (wrote < 0) {
                if (errno == EINTR)
                    continue;
                return errno;
            }
            put += wrote;
        }
        remaining -= got;
        Copied(got);
    }
    return 0;
}

// Copies length bytes from the current offset of in (at) to the same offset of out.
int CopyRange(int in, int out, std::int64_t at, std::int64_t length, dev_t sourceDevice, bool crossDevice)
{
    std::int64_t written = at;
    std::int64_t remaining = length;
    // Across file systems the kernel refuses copy_file_range for most types; sendfile serves.
    if (!crossDevice && !g_noCopyRange.Has(sourceDevice)) {
        const int result = KernelCopy(out, written, remaining, [&](std::size_t count) {
            return ::copy_file_range(in, nullptr, out, nullptr, count, 0);
        });
        if (result >= 0)
            return result;
        if (errno == EOPNOTSUPP || errno == ENOSYS)
            g_noCopyRange.Add(sourceDevice);
        if (errno == EXDEV)
            g_crossing.Add(sourceDevice);
    }
    const int result =
        KernelCopy(out, written, remaining, [&](std::size_t count) { return ::sendfile(out, in, nullptr, count); });
    if (result >= 0)
        return result;
    return ReadWrite(in, out, remaining);
}

// A file with holes: only its data is copied, each run of data to the same offset, and the
// holes stay holes (every path above writes zeros for them: a 1 GiB file holding 4 KiB took
// 1 GiB at the target). Returns -1 when the file system does not tell where the holes are.
int CopySparse(int in, int out, std::int64_t size, dev_t sourceDevice, bool crossDevice)
{
    const off_t firstHole = ::lseek(in, 0, SEEK_HOLE);
    if (firstHole < 0 || firstHole >= size) {
        ::lseek(in, 0, SEEK_SET);
        return -1; // no hole (or no answer): one straight copy
    }
    off_t at = 0;
    while (at < size) {
        const off_t data = ::lseek(in, at, SEEK_DATA);
        if (data < 0 && errno != ENXIO)
            return errno;
        if (data < 0 || data >= size)
            break;         // only a hole is left
        Copied(data - at); // a hole counts as done
        if (StopAsked())
            return ECANCELED;
        off_t hole = ::lseek(in, data, SEEK_HOLE);
        if (hole < 0)
            return errno;
        hole = std::min<off_t>(hole, size);
        if (::lseek(in, data, SEEK_SET) < 0 || ::lseek(out, data, SEEK_SET) < 0)
            return errno;
        if (const int copied = CopyRange(in, out, data, hole - data, sourceDevice, crossDevice))
            return copied;
        at = hole;
    }
    Copied(size - at);
    // The length of the last hole; a source that shrank meanwhile is not grown back.
    struct stat st;
    const off_t end = ::fstat(in, &st) == 0 ? std::min<off_t>(st.st_size, size) : size;
    return ::ftruncate(out, end) == 0 ? 0 : errno;
}

} // namespace

CopyWatchScope::CopyWatchScope(CopyWatch watch) : m_previous(std::move(t_watch))
{
    t_watch = std::move(watch);
}

CopyWatchScope::~CopyWatchScope()
{
    t_watch = std::move(m_previous);
}

bool CopyWatchScope::Cancelled() const
{
    return t_watch.cancelled;
}

int CopyFileData(int in, int out, const struct stat& source, bool crossDevice)
{
    const std::int64_t size = source.st_size;
    const dev_t sourceDevice = source.st_dev;
    if (size <= 0)
        return 0;
    if (StopAsked())
        return ECANCELED;
    crossDevice = crossDevice || g_crossing.Has(sourceDevice);
    if (!crossDevice && !g_noClone.Has(sourceDevice)) {
        if (::ioctl(out, FICLONE, in) == 0) {
            Copied(size);
            return 0; // a clone shares the blocks, holes included
        }
        if (errno == EOPNOTSUPP || errno == ENOTTY || errno == ENOSYS)
            g_noClone.Add(sourceDevice);
    }
    // Blocks for every byte: no hole to look for (two calls a file saved).
    const bool mayHaveHoles = static_cast<std::int64_t>(source.st_blocks) * 512 < size;
    const int sparse = mayHaveHoles ? CopySparse(in, out, size, sourceDevice, crossDevice) : -1;
    return sparse >= 0 ? sparse : CopyRange(in, out, 0, size, sourceDevice, crossDevice);
}

} // namespace karvel::transfer
