#pragma once

// Bounded random access to the bytes of a file whose metadata is read: the readers of taken
// dates see a file, a block in memory or a window of either through one interface, and can
// never read more than a fixed budget, whatever offsets and lengths a hostile file claims.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace karvel {

class ByteSource
{
public:
    virtual ~ByteSource() = default;
    virtual std::uint64_t Size() const = 0;
    // Copies n bytes from offset into out; false when they are not all there (or over budget).
    virtual bool Read(std::uint64_t offset, void* out, std::size_t n) = 0;

    bool ReadU8(std::uint64_t offset, std::uint8_t& value) { return Read(offset, &value, 1); }
    bool ReadU16(std::uint64_t offset, bool bigEndian, std::uint16_t& value);
    bool ReadU32(std::uint64_t offset, bool bigEndian, std::uint32_t& value);
    bool ReadU64(std::uint64_t offset, bool bigEndian, std::uint64_t& value);
};

// Bytes in memory; the caller keeps them alive.
class MemoryBytes final : public ByteSource
{
public:
    MemoryBytes(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    std::uint64_t Size() const override { return m_size; }
    bool Read(std::uint64_t offset, void* out, std::size_t n) override;

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
};

// A part of another source, seen from its own offset 0.
class ByteWindow final : public ByteSource
{
public:
    ByteWindow(ByteSource& parent, std::uint64_t base, std::uint64_t size);
    std::uint64_t Size() const override { return m_size; }
    bool Read(std::uint64_t offset, void* out, std::size_t n) override;

private:
    ByteSource& m_parent;
    std::uint64_t m_base;
    std::uint64_t m_size;
};

// A file opened for reading only, without touching its access time where the kernel allows.
// Reads go through one small block, so that the metadata at the head of a photo costs one
// read call; the file is never mapped and never read whole.
class MetadataFile final : public ByteSource
{
public:
    explicit MetadataFile(const std::string& path);
    // The file name directly inside the folder open as dir, never through a link.
    MetadataFile(int dir, const std::string& name);
    ~MetadataFile() override;
    MetadataFile(const MetadataFile&) = delete;
    MetadataFile& operator=(const MetadataFile&) = delete;

    bool IsOpen() const { return m_fd >= 0; }
    std::uint64_t Size() const override { return m_size; }
    bool Read(std::uint64_t offset, void* out, std::size_t n) override;
    // True once a read was refused for the budget: the file may hold more than was seen.
    bool BudgetSpent() const { return m_budgetSpent; }

private:
    bool Fill(std::uint64_t offset, std::size_t n);

    int m_fd = -1;
    std::uint64_t m_size = 0;
    std::vector<std::uint8_t> m_block;
    std::uint64_t m_blockOffset = 0;
    std::uint64_t m_bytesRead = 0; // against the budget
    int m_calls = 0;
    bool m_budgetSpent = false;
};

} // namespace karvel
