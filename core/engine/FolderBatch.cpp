// The folder items' side of the batch: what a folder's transfer stages (a whole tree, a merge's
// files, its emptied folders, the modes of the folders it made) joins the batch as that
// folder and goes through the same flushes as loose files.

#include "core/engine/TransferBatch.h"
#include "core/system/TestPause.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>

namespace karvel {

void TransferBatch::NameTree(Pending& item, int flushed)
{
    if (flushed != 0) {
        item.tree->Drop(); // its data is not on the disk: a moved source stays
        item.error = flushed;
    } else {
        item.error = item.tree->Name();
    }
    m_fileSystems[item.fileSystem].written = true;
}

void TransferBatch::FinishTree(Pending& item, int flushed)
{
    if (item.error != 0 || !item.tree->Move())
        return;
    if (flushed != 0) {
        item.tree->Drop(); // its name may not last: the source stays
        item.error = flushed;
    } else {
        item.error = item.tree->RemoveSource();
        PauseForTest("source-removed");
    }
}

void TransferBatch::BeginFolder(const std::string& source, std::int64_t tag)
{
    StartCall();
    m_folderItem = source;
    m_folderTag = tag;
    m_folderJoined = false;
    m_hasRoot = false;
}

bool TransferBatch::EndFolder(bool failedNow)
{
    const bool told = m_failedFolders.count(m_folderItem) != 0;
    if (failedNow)
        m_failedFolders.insert(m_folderItem);
    m_folderItem.clear();
    return told;
}

bool TransferBatch::FolderStagedRoot(struct stat& st) const
{
    if (m_hasRoot)
        st = m_root;
    return m_hasRoot;
}

void TransferBatch::BeforeChange()
{
    if (m_journal.sync)
        m_journal.sync();
}

void TransferBatch::SettleName(int toParent, const std::string& name)
{
    struct stat parent;
    if (!m_treeNames.empty() && m_flushDue && ::fstat(toParent, &parent) == 0 &&
        m_treeNames.count({parent.st_dev, parent.st_ino, name}) != 0)
        m_flushDue();
}

void TransferBatch::FlushIfDue()
{
    if (!m_folderItem.empty() && m_flushDue && Due())
        m_flushDue();
}

int TransferBatch::AddTree(std::unique_ptr<transfer::StagedTree> tree)
{
    FlushIfDue();
    Pending pending;
    struct stat parent;
    if (const int opened = FileSystemOfFolder(tree->ToParent(), pending.fileSystem, &parent)) {
        tree->Drop();
        return opened;
    }
    pending.move = tree->Move();
    m_treeNames.emplace(parent.st_dev, parent.st_ino, tree->ToName());
    m_root = tree->Root();
    m_hasRoot = true;
    m_held += tree->Files() + 2; // its files await their flush, its two folders stay open
    pending.tree = std::move(tree);
    Stage(std::move(pending), 0);
    return 0;
}

int TransferBatch::AddFileMove(const std::shared_ptr<const transfer::FolderPair>& folders, const char* name,
                               const struct stat& source, const char* as, transfer::MergeNotes::KeepHooks keep)
{
    FlushIfDue();
    Pending pending;
    if (const int held = HoldFolders(folders, pending))
        return held;
    pending.move = true;
    pending.from = {folders->from.fd, ".", name};
    pending.beforeName = std::move(keep.putAside);
    pending.nameFailed = std::move(keep.takeBack);
    return StageMoveAcross(std::move(pending), {folders->to.fd, ".", as ? as : name}, source);
}

int TransferBatch::HoldFolders(const std::shared_ptr<const transfer::FolderPair>& folders, Pending& pending)
{
    if (folders != m_lastFolders) {
        if (const int opened = FileSystemOfFolder(folders->to.fd, m_lastFoldersFileSystem))
            return opened;
        m_lastFolders = folders;
        m_held += 2;
    }
    pending.fileSystem = m_lastFoldersFileSystem;
    pending.folders = folders;
    return 0;
}

int TransferBatch::AddFileCopy(const std::shared_ptr<const transfer::FolderPair>& folders, const char* name,
                               const struct stat& source, bool replace, transfer::MergeNotes::KeepHooks keep,
                               const char* as)
{
    FlushIfDue();
    Pending pending;
    if (const int held = HoldFolders(folders, pending))
        return held;
    pending.move = false;
    pending.from = {folders->from.fd, ".", name};
    pending.beforeName = std::move(keep.putAside);
    pending.nameFailed = std::move(keep.takeBack);
    const bool across = source.st_dev != m_fileSystems[pending.fileSystem].device;
    const transfer::CopyOptions options{replace ? transfer::Existing::Replace : transfer::Existing::Refuse, false,
                                        across};
    if (const int staged = StageFile(pending.from, source, {folders->to.fd, ".", as ? as : name}, options, pending))
        return staged;
    if (pending.beforeName)
        pending.staged.existing = transfer::Existing::Refuse; // the name is free once the old file is aside
    const std::int64_t size = pending.staged.size;
    Stage(std::move(pending), size);
    return 0;
}

void TransferBatch::AddFolderSettle(const std::shared_ptr<const transfer::FolderPair>& folders, const char* name,
                                    mode_t mode, const timespec (&times)[2])
{
    FlushIfDue();
    Pending pending;
    pending.settleFolder = true;
    pending.folderMode = mode;
    pending.folderTimes[0] = times[0];
    pending.folderTimes[1] = times[1];
    pending.from = {folders->to.fd, ".", name};
    pending.folders = folders;
    Stage(std::move(pending), 0, false);
}

void TransferBatch::AddFolderRemoval(const std::shared_ptr<const transfer::FolderPair>& folders, const char* name,
                                     bool mayStay)
{
    FlushIfDue();
    Pending pending;
    pending.removeFolder = true;
    pending.mayStay = mayStay;
    pending.move = true;
    pending.from = {folders->from.fd, ".", name};
    pending.folders = folders;
    Stage(std::move(pending), 0, false);
}

// The file system of an open folder, not cached by descriptor: a folder's parts hold theirs
// only until the flush, and the number may then name another folder.
int TransferBatch::FileSystemOfFolder(int folder, std::size_t& index, struct stat* looked)
{
    struct stat mine;
    struct stat& st = looked ? *looked : mine;
    if (::fstat(folder, &st) != 0)
        return errno;
    for (index = 0; index < m_fileSystems.size() && m_fileSystems[index].device != st.st_dev; ++index) {
    }
    if (index < m_fileSystems.size())
        return 0;
    transfer::UniqueFd opened{::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (!opened.Ok())
        return errno;
    const int own = opened.fd; // named by itself in a message: it lives as long as the entry
    m_fileSystems.push_back({st.st_dev, own, ".", std::move(opened)});
    return 0;
}

} // namespace karvel
