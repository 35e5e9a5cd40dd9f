#include "core/engine/undo/TreeCompare.h"

#include "core/engine/transfer/EntryCopy.h"
#include "core/engine/transfer/SafeNames.h"
#include "core/engine/transfer/SameEntry.h"
#include "core/engine/transfer/TreeWalk.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace karvel::undo {
namespace {

using transfer::FolderVisit;
using transfer::TreeVisitor;
using transfer::WalkEntry;

// The entries of an open folder, "." and ".." aside; false when it cannot be listed.
bool CountNames(int folder, std::size_t& count)
{
    const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); // a listing of its own
    DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!dir) {
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    count = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            ++count;
    }
    ::closedir(dir);
    return true;
}

// Walks the copy with its source as the mirror: every name of the copy must stand in the
// source as the same kind of entry and hold the same, and each folder of the source must hold
// no more names than its copy.
class SameTreeCheck final : public TreeVisitor
{
public:
    explicit SameTreeCheck(std::string sourceRoot) : m_sourceRoot(std::move(sourceRoot)) {}
    bool Same() const { return m_same; }

    Step EnterFolder(const WalkEntry& entry, FolderVisit& visit) override
    {
        if (entry.depth > 0)
            ++m_levels.back().seen;
        if (visit.fd < 0)
            return Differ();
        visit.mirror = transfer::OpenFolderAt(entry.mirrorParent, entry.depth == 0 ? m_sourceRoot : entry.name);
        std::size_t names = 0;
        if (visit.mirror < 0 || !CountNames(visit.mirror, names))
            return Differ();
        m_levels.push_back({names, 0});
        return Step::Enter;
    }
    Step File(const WalkEntry& entry) override
    {
        ++m_levels.back().seen;
        struct stat source;
        if (::fstatat(entry.mirrorParent, entry.name, &source, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(source.st_mode) ||
            !transfer::HoldsSameEntry({entry.mirrorParent, ".", entry.name}, {entry.parent, ".", entry.name}))
            return Differ();
        return Step::Enter;
    }
    Step LeaveFolder(const WalkEntry&, const FolderVisit&) override
    {
        if (m_levels.back().seen != m_levels.back().expected)
            return Differ();
        m_levels.pop_back();
        return Step::Enter;
    }

private:
    struct Level
    {
        std::size_t expected; // the source folder's names
        std::size_t seen;     // the copy's, each found in the source
    };
    Step Differ()
    {
        m_same = false;
        return Step::Stop;
    }

    std::string m_sourceRoot;
    std::vector<Level> m_levels;
    bool m_same = true;
};

} // namespace

bool SameTrees(int sourceParent, const std::string& sourceName, int copyParent, const std::string& copyName)
{
    SameTreeCheck check(sourceName);
    return transfer::TreeWalk::Run(copyParent, copyName, sourceParent, check) && check.Same();
}

int RemoveTree(int parent, const std::string& name)
{
    transfer::RemoveTree(parent, name);
    struct stat st;
    if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return ENOTEMPTY; // something inside could not go
    return errno == ENOENT ? 0 : errno;
}

} // namespace karvel::undo
