/*
 * Moves files and defers the removal of sources that were copied across file systems. Move renames
 * where it can; otherwise it copies and queues a Pending item tagged with the target's file
 * system. Flush runs one syncfs per file system written since the last flush, then finishes each
 * queued move or removes its copy. Due tells the caller when to call Flush; sources stay in place
 * until it is called. File-system descriptors persist across flushes.
 */
#include "core/engine/FlushedMoves.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace karvel {

namespace {

constexpr std::size_t kMaxFiles = 1000;
constexpr std::int64_t kMaxBytes = std::int64_t{256} << 20;
constexpr auto kMaxWait = std::chrono::seconds(1);

// Maps 0 to "", so that Move's empty result means success.
std::string ErrorNumber(int error)
{
    return error == 0 ? std::string() : std::to_string(error);
}

} // namespace

std::string FlushedMoves::Move(const std::string& source, const std::string& target)
{
    const transfer::Place from = transfer::Place::OfPath(source);
    const transfer::Place to = transfer::Place::OfPath(target);
    transfer::MoveStart start = transfer::RenameOrFindTwin(from, to);
    // A rename that succeeded, or failed on the same file system, ends here with nothing queued.
    if (start.error != EXDEV && !start.sourceToGo)
        return ErrorNumber(start.error);
    std::size_t fileSystem = 0;
    // Looked up before any copy is made, so a failure here leaves both entries as they were.
    if (const int opened = FileSystemOf(to.dir, fileSystem))
        return ErrorNumber(opened);
    if (start.error == EXDEV)
        start = transfer::CopyForMove(from, to, false);
    if (start.error != 0 || !start.sourceToGo)
        return ErrorNumber(start.error);
    // Set only by the first queued item, so the wait in Due counts from the oldest one.
    if (m_pending.empty())
        m_firstAt = std::chrono::steady_clock::now();
    m_pending.push_back({from, to, start, fileSystem});
    m_fileSystems[fileSystem].written = true;
    m_bytes += start.before.size;
    return {};
}

bool FlushedMoves::Due() const
{
    if (m_pending.empty())
        return false;
    // Limits are 1000 files, 256 << 20 = 268435456 bytes, or one second since the first queued
    // item.
    return m_pending.size() >= kMaxFiles || m_bytes >= kMaxBytes ||
           std::chrono::steady_clock::now() - m_firstAt >= kMaxWait;
}

std::vector<FlushedMoves::Failure> FlushedMoves::Flush()
{
    // Holds the syncfs errno of each file system, by index, or 0.
    std::vector<int> flushed(m_fileSystems.size(), 0);
    for (std::size_t i = 0; i < m_fileSystems.size(); ++i) {
        FileSystem& fileSystem = m_fileSystems[i];
        if (fileSystem.written && ::syncfs(fileSystem.directory->fd) != 0)
            flushed[i] = errno;
        // Cleared even after a failure, so the next flush syncs only newer writes.
        fileSystem.written = false;
    }
    std::vector<Failure> failures;
    for (const Pending& item : m_pending) {
        int error = flushed[item.fileSystem];
        // With a twin, nothing was copied, so on failure nothing is unlinked and the move is not
        // finished.
        if (error != 0 && !item.start.twin)
            ::unlinkat(item.to.base, item.to.Path().c_str(), 0); // not on the disk: the source stays
        else if (error == 0)
            error = transfer::FinishMove(item.from, item.to, item.start);
        if (error != 0)
            failures.push_back({item.from.Path(), std::to_string(error), item.start.before.size});
    }
    // Every item is dropped, failed ones included; their failures are in the returned list.
    m_pending.clear();
    m_bytes = 0;
    return failures;
}

// The file system a copy into directory lands on, with a descriptor that was open before the
// copy was written, so that a write-back failure of the copy shows in the flush.
int FlushedMoves::FileSystemOf(const std::string& directory, std::size_t& index)
{
    if (const auto known = m_directories.find(directory); known != m_directories.end()) {
        index = known->second;
        return 0;
    }
    auto opened = std::make_unique<transfer::UniqueFd>(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st;
    if (!opened->Ok() || ::fstat(opened->fd, &st) != 0)
        return errno;
    // Looked up by device, so two bin folders on one device share the first folder's descriptor,
    // and the one just opened is dropped.
    for (index = 0; index < m_fileSystems.size() && m_fileSystems[index].device != st.st_dev; ++index) {
    }
    if (index == m_fileSystems.size())
        m_fileSystems.push_back({st.st_dev, std::move(opened)});
    m_directories.emplace(directory, index);
    return 0;
}

} // namespace karvel
