#pragma once

// The platform's file services on Linux: the only place that talks to the kernel about
// directories and file attributes. Every failure is an errno value, never an exception.

#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>

namespace karvel {

enum class EntryKind
{
    File,
    Directory,
    Symlink, // taken as the link itself, never followed
    Other,   // fifo, socket, device
};

// The kind of an entry of this st_mode.
EntryKind EntryKindOfMode(mode_t mode);

struct DirEntry
{
    std::string name;
    EntryKind kind;
};

// Streams the names directly inside a directory, one at a time, in the file system's order.
// "." and ".." are not returned, nor are hidden names. Stays correct when
// names already returned are moved away meanwhile. A missing directory yields no names.
class DirectoryListing
{
public:
    explicit DirectoryListing(const std::string& directory);
    // The folder open as dir (any descriptor of it, O_PATH too), which stays the caller's.
    explicit DirectoryListing(int dir);
    ~DirectoryListing();
    DirectoryListing(const DirectoryListing&) = delete;
    DirectoryListing& operator=(const DirectoryListing&) = delete;

    // errno of opening the directory; 0 when open, ENOENT for a missing one.
    int OpenError() const { return m_openError; }
    // errno of the last failed read (0 when the listing simply ended).
    int ReadError() const { return m_readError; }
    std::optional<DirEntry> Next();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    int m_openError = 0;
    int m_readError = 0;
};

struct Attributes
{
    EntryKind kind = EntryKind::Other;
    bool isDirectory = false; // the directory bit: a real directory, not a link to one
    std::int64_t size = 0;
    std::time_t modified = 0;
    // What tells this entry again later (a run's journal keeps it).
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t modifiedNsec = 0;
};

// lstat: links are not followed. Returns 0 or the errno. A file's path with a trailing "/"
// fails with ENOTDIR.
int ReadAttributes(const std::string& path, Attributes& out);

// mkdir of one directory; a trailing "/" is accepted. Returns 0 or the errno.
int MakeOneDirectory(const std::string& path);
// rmdir; succeeds only for an empty directory. Returns 0 or the errno.
int RemoveOneDirectory(const std::string& path);
// unlink of a file. Returns 0 or the errno.
int DeleteOneFile(const std::string& path);

// The local date and time now.
std::tm LocalNow();

} // namespace karvel
