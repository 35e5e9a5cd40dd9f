#include "core/engine/watch/ItemSnapshot.h"

#include "core/engine/transfer/TreeWalk.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace karvel::watch {

namespace {

using transfer::FolderVisit;
using transfer::TreeVisitor;
using transfer::WalkEntry;

SnapshotTime TimeOf(const struct timespec& time)
{
    return {static_cast<std::int64_t>(time.tv_sec), static_cast<std::int64_t>(time.tv_nsec)};
}

// Adds up a folder's tree; the root must still be the folder the item's own lstat saw.
class TreeSummary final : public TreeVisitor
{
public:
    explicit TreeSummary(ItemSnapshot& snapshot) : m_snapshot(snapshot) {}

    bool RootMoved() const { return m_rootMoved; }

    Step EnterFolder(const WalkEntry& entry, FolderVisit& visit) override
    {
        if (entry.depth == 0) {
            // A folder we may not read is seen by its own times alone; one gone or swapped moved.
            m_rootMoved = visit.fd >= 0 ? visit.st.st_dev != m_snapshot.device || visit.st.st_ino != m_snapshot.inode
                                        : visit.error != EACCES;
            return m_rootMoved ? Step::Stop : Step::Enter;
        }
        if (visit.fd >= 0)
            Add(visit.st);
        else
            AddByName(entry); // a folder we may not open still counts as itself
        return Step::Enter;
    }
    Step File(const WalkEntry& entry) override
    {
        AddByName(entry);
        return Step::Enter;
    }
    Step LeaveFolder(const WalkEntry&, const FolderVisit&) override { return Step::Enter; }

private:
    void AddByName(const WalkEntry& entry)
    {
        struct stat st;
        if (::fstatat(entry.parent, entry.name, &st, AT_SYMLINK_NOFOLLOW) == 0)
            Add(st);
        else
            ++m_snapshot.entries; // gone meanwhile: the count still tells the tree is moving
    }
    void Add(const struct stat& st)
    {
        ++m_snapshot.entries;
        if (S_ISREG(st.st_mode))
            m_snapshot.bytes += static_cast<std::uint64_t>(st.st_size);
        m_snapshot.newestModified = std::max(m_snapshot.newestModified, TimeOf(st.st_mtim));
        m_snapshot.newestChanged = std::max(m_snapshot.newestChanged, TimeOf(st.st_ctim));
    }

    ItemSnapshot& m_snapshot;
    bool m_rootMoved = false;
};

} // namespace

ItemSnapshot TakeSnapshot(int sourceDir, const std::string& name)
{
    ItemSnapshot snapshot;
    struct stat st;
    if (::fstatat(sourceDir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        snapshot.error = errno;
        return snapshot;
    }
    snapshot.device = st.st_dev;
    snapshot.inode = st.st_ino;
    snapshot.type = st.st_mode & S_IFMT;
    snapshot.size = static_cast<std::int64_t>(st.st_size);
    snapshot.modified = TimeOf(st.st_mtim);
    snapshot.changed = TimeOf(st.st_ctim);
    if (!S_ISDIR(st.st_mode))
        return snapshot;
    snapshot.newestModified = snapshot.modified;
    snapshot.newestChanged = snapshot.changed;
    TreeSummary summary(snapshot);
    if (!transfer::TreeWalk::Run(sourceDir, name, -1, summary) || summary.RootMoved())
        snapshot.error = EAGAIN;
    return snapshot;
}

} // namespace karvel::watch
