#include "core/engine/MetadataBytes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace karvel {
namespace {

// Every format read here keeps its dates in a few kilobytes near the head of the file or in
// small boxes anywhere: a megabyte and a few hundred reads are far more than any real file
// needs, and bound what a hostile one can cost.
constexpr std::uint64_t kByteBudget = 1024 * 1024;
constexpr int kCallBudget = 512;
constexpr std::size_t kBlockSize = 16 * 1024;

} // namespace

bool ByteSource::ReadU16(std::uint64_t offset, bool bigEndian, std::uint16_t& value)
{
    std::uint8_t b[2];
    if (!Read(offset, b, 2))
        return false;
    value = bigEndian ? static_cast<std::uint16_t>(b[0] << 8 | b[1]) : static_cast<std::uint16_t>(b[1] << 8 | b[0]);
    return true;
}

bool ByteSource::ReadU32(std::uint64_t offset, bool bigEndian, std::uint32_t& value)
{
    std::uint8_t b[4];
    if (!Read(offset, b, 4))
        return false;
    value = 0;
    for (int i = 0; i < 4; ++i)
        value = value << 8 | b[bigEndian ? i : 3 - i];
    return true;
}

bool ByteSource::ReadU64(std::uint64_t offset, bool bigEndian, std::uint64_t& value)
{
    std::uint8_t b[8];
    if (!Read(offset, b, 8))
        return false;
    value = 0;
    for (int i = 0; i < 8; ++i)
        value = value << 8 | b[bigEndian ? i : 7 - i];
    return true;
}

bool MemoryBytes::Read(std::uint64_t offset, void* out, std::size_t n)
{
    if (offset > m_size || n > m_size - offset)
        return false;
    if (n != 0)
        std::memcpy(out, m_data + offset, n);
    return true;
}

ByteWindow::ByteWindow(ByteSource& parent, std::uint64_t base, std::uint64_t size) : m_parent(parent), m_base(base)
{
    const std::uint64_t parentSize = parent.Size();
    m_base = std::min(base, parentSize);
    m_size = std::min(size, parentSize - m_base);
}

bool ByteWindow::Read(std::uint64_t offset, void* out, std::size_t n)
{
    if (offset > m_size || n > m_size - offset)
        return false;
    return m_parent.Read(m_base + offset, out, n);
}

MetadataFile::MetadataFile(const std::string& path) : MetadataFile(AT_FDCWD, path) {}

MetadataFile::MetadataFile(int dir, const std::string& name)
{
    // O_NOATIME is refused for a file the caller does not own (EPERM): then open plainly.
    m_fd = ::openat(dir, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_NOATIME);
    if (m_fd < 0 && errno == EPERM)
        m_fd = ::openat(dir, name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK);
    if (m_fd < 0)
        return;
    struct stat st
    {
    };
    // Only a regular file: a fifo or a device would block or never end.
    if (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(m_fd);
        m_fd = -1;
        return;
    }
    m_size = static_cast<std::uint64_t>(st.st_size);
}

MetadataFile::~MetadataFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool MetadataFile::Read(std::uint64_t offset, void* out, std::size_t n)
{
    if (m_fd < 0 || offset > m_size || n > m_size - offset)
        return false;
    if (n == 0)
        return true;
    const bool inBlock = offset >= m_blockOffset && offset - m_blockOffset <= m_block.size() &&
                         n <= m_block.size() - (offset - m_blockOffset);
    if (!inBlock && !Fill(offset, n))
        return false;
    std::memcpy(out, m_block.data() + (offset - m_blockOffset), n);
    return true;
}

bool MetadataFile::Fill(std::uint64_t offset, std::size_t n)
{
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(std::max(n, kBlockSize), m_size - offset));
    if (++m_calls > kCallBudget || m_bytesRead + want > kByteBudget) {
        m_budgetSpent = true;
        return false;
    }
    m_block.resize(want);
    m_blockOffset = offset;
    std::size_t done = 0;
    while (done < want) {
        const ssize_t got = ::pread(m_fd, m_block.data() + done, want - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += static_cast<std::size_t>(got);
    }
    m_bytesRead += done;
    m_block.resize(done);
    return done >= n;
}

} // namespace karvel
