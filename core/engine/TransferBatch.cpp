#include "core/engine/TransferBatch.h"

#include "core/engine/transfer/SameEntry.h"
#include "core/system/TestPause.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace karvel {

namespace {

// A batch is bounded by the second (kMaxWait), its bytes, and the files it holds open (a
// quarter of the process's limit, and kMaxFiles for its memory: 0.6 KiB each). Each flush
// waits for a disk commit (15-20 ms on a journaled ext4).
constexpr std::size_t kMaxFiles = 4096;
// An item the flush did not name, and that is no failure: left by choice, or found in place.
constexpr int kNotNamed = -2;
// Renames waiting for their journal records hold no descriptor and write no data: their batch
// is bounded by the second (and memory). A flush of the journal costs a disk commit (about
// 16 ms here), which at every 1,000 renames more than doubled the time of 100,000 moves.
constexpr std::size_t kMaxRenames = 20000;
constexpr std::int64_t kMaxBytes = std::int64_t{256} << 20;
constexpr auto kMaxWait = std::chrono::seconds(1);

// A directory's path for a message: one named relative to an open directory is told by the
// path the system knows for that directory.
std::string PathOf(int base, const std::string& directory)
{
    if (base == AT_FDCWD)
        return directory;
    char link[40];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", base);
    std::string path(PATH_MAX, '\0');
    const ssize_t length = ::readlink(link, path.data(), path.size());
    if (length <= 0)
        return directory;
    path.resize(static_cast<std::size_t>(length));
    return directory == "." ? path : path + "/" + directory;
}

bool IsStaged(const transfer::StagedCopy& staged)
{
    return staged.file.Ok() || !staged.tempName.empty();
}

} // namespace

std::size_t RaiseOpenFileLimit()
{
    struct rlimit limit;
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 1024;
    if (limit.rlim_cur < limit.rlim_max) {
        struct rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }
    return limit.rlim_cur == RLIM_INFINITY ? std::size_t{1} << 20 : static_cast<std::size_t>(limit.rlim_cur);
}

// Each staged file holds a descriptor until its batch is flushed: a quarter of the limit
// leaves room for the run's listings, the bins and whatever a front end holds.
TransferBatch::TransferBatch()
    : m_maxFiles(std::clamp<std::size_t>(RaiseOpenFileLimit() / 4, 16, kMaxFiles)), m_workers(CopyWorkerCount())
{
}

// No metadata job may outlive the copy it writes to.
TransferBatch::~TransferBatch()
{
    if (m_worker)
        m_worker->WaitAll();
}

// A regular file's data is copied here; its metadata goes to the worker, when there is one.
int TransferBatch::StageFile(const transfer::Place& from, const struct stat& source, const transfer::Place& to,
                             const transfer::CopyOptions& options, Pending& pending)
{
    if (m_workers < 2)
        return transfer::StageCopyOf(from, source, to, options, pending.staged, nullptr, &m_lastMade);
    transfer::UniqueFd in;
    if (const int staged = transfer::StageCopyOf(from, source, to, options, pending.staged, &in))
        return staged;
    if (in.Ok()) {
        if (!m_worker)
            m_worker = std::make_unique<CopyWorker>();
        pending.metadataSlot = m_worker->Post(std::move(in), pending.staged.file.fd, source, !options.inheritsNoAcl);
        pending.modified = source.st_mtim;
    }
    return 0;
}

std::vector<TransferBatch::Failure> TransferBatch::Settle()
{
    if (!m_worker || m_worker->Idle())
        return {};
    const std::vector<int> results = m_worker->WaitAll();
    std::vector<Failure> failures;
    std::vector<Pending> kept;
    kept.reserve(m_pending.size());
    for (Pending& item : m_pending) {
        const std::size_t slot = item.metadataSlot;
        item.metadataSlot = kNoSlot;
        if (slot == kNoSlot || slot >= results.size() || results[slot] == 0) {
            kept.push_back(std::move(item));
            continue;
        }
        transfer::DropStagedCopy(item.staged); // the source stays whole
        item.error = results[slot];
        Report(failures, item);
    }
    m_pending.swap(kept);
    return failures;
}

int TransferBatch::Copy(const std::string& source, const std::string& target, std::function<int()> beforeName,
                        std::function<void()> nameFailed)
{
    StartCall();
    Pending pending;
    pending.from = transfer::Place::OfPath(source);
    pending.move = false;
    pending.beforeName = std::move(beforeName);
    pending.nameFailed = std::move(nameFailed);
    const transfer::Place to = transfer::Place::OfPath(target);
    if (const int opened = FileSystemOf(to.dir, pending.fileSystem))
        return (opened);
    if (const int staged = transfer::StageCopy(pending.from, to, {}, pending.staged))
        return (staged);
    const std::int64_t size = pending.staged.size;
    return Stage(std::move(pending), size);
}

int TransferBatch::Move(const std::string& source, const std::string& target, std::int64_t size)
{
    StartCall();
    Pending pending;
    pending.from = transfer::Place::OfPath(source);
    pending.move = true;
    const transfer::Place to = transfer::Place::OfPath(target);
    if (m_deferRenames) {
        std::size_t sourceFileSystem = 0;
        if (FileSystemOf(pending.from.dir, sourceFileSystem) == 0 && FileSystemOf(to.dir, pending.fileSystem) == 0 &&
            sourceFileSystem == pending.fileSystem) {
            pending.rename = true;
            pending.staged.to = to;
            pending.renameSize = size;
            return DeferRename(std::move(pending));
        }
    }
    transfer::MoveStart& start = pending.start;
    start = transfer::RenameOrFindTwin(pending.from, to);
    if (start.error != EXDEV && !start.sourceToGo)
        return (start.error); // renamed, or refused
    if (const int opened = FileSystemOf(to.dir, pending.fileSystem))
        return (opened);
    if (start.error == EXDEV) {
        if ((start.error = transfer::ReadStamp(pending.from, start.before)) != 0)
            return (start.error);
        if (S_ISDIR(start.before.mode))
            return (EXDEV); // folders travel as whole trees, not here
        // Whether it is written to meanwhile is told before the source goes, against this stamp.
        if (const int staged =
                transfer::StageCopy(pending.from, to, {transfer::Existing::Refuse, false, true}, pending.staged))
            return (staged);
        start.sourceToGo = true;
    }
    pending.staged.to = to; // a twin has nothing staged, but the name to keep
    const std::int64_t staged = start.before.size;
    return Stage(std::move(pending), staged);
}

int TransferBatch::Copy(const transfer::Place& from, const transfer::Place& to, const struct stat& source, bool replace,
                        std::function<int()> beforeName, std::function<void()> nameFailed)
{
    StartCall();
    Pending pending;
    pending.from = from;
    pending.move = false;
    pending.beforeName = std::move(beforeName);
    pending.nameFailed = std::move(nameFailed);
    if (const int opened = FileSystemOf(to, pending.fileSystem))
        return (opened);
    const bool across = source.st_dev != m_fileSystems[pending.fileSystem].device;
    // What beforeName puts aside still stands while the copy is staged.
    const bool free = !replace && !pending.beforeName;
    transfer::CopyOptions options{free ? transfer::Existing::Refuse : transfer::Existing::Replace, false, across, true};
    options.inheritsNoAcl = to.held && to.held->passesNoAcl;
    // The caller has looked at the target: its name still refuses one that comes.
    if (const int staged = StageFile(from, source, to, options, pending))
        return (staged);
    if (!replace)
        pending.staged.existing = transfer::Existing::Refuse; // the name is free once the old file is aside
    const std::int64_t size = pending.staged.size;
    return Stage(std::move(pending), size);
}

int TransferBatch::Move(const transfer::Place& from, const transfer::Place& to, const struct stat& source,
                        std::function<int()> beforeName, std::function<void()> nameFailed)
{
    StartCall();
    Pending pending;
    pending.from = from;
    pending.move = true;
    pending.beforeName = std::move(beforeName);
    pending.nameFailed = std::move(nameFailed);
    dev_t device = 0;
    if (const int looked = DeviceOf(to, device))
        return (looked);
    transfer::MoveStart& start = pending.start;
    // With a journal, a rename waits for the batch's records to reach the disk: nothing more
    // is looked at now (the bin's file system is known per bin).
    if (m_deferRenames && source.st_dev == device) {
        if (const int opened = FileSystemOf(to, pending.fileSystem))
            return (opened);
        pending.rename = true;
        pending.staged.to = to;
        pending.renameSize = static_cast<std::int64_t>(source.st_size);
        return DeferRename(std::move(pending));
    }
    // One file system: a rename (a bind mount between the two still says EXDEV: copied then).
    if (source.st_dev == device) {
        if (pending.beforeName)
            if (const int aside = pending.beforeName())
                return aside;
        start = transfer::RenameOrFindTwin(from, to);
        if (start.error != 0 && start.error != EXDEV && pending.nameFailed)
            pending.nameFailed();
        if (start.error != EXDEV && !start.sourceToGo)
            return (start.error);     // renamed, or refused
        pending.beforeName = nullptr; // already aside
    }
    if (const int opened = FileSystemOf(to, pending.fileSystem))
        return (opened);
    if (source.st_dev != device || start.error == EXDEV)
        return StageMoveAcross(std::move(pending), to, source);
    pending.staged.to = to;
    const std::int64_t size = start.before.size;
    return Stage(std::move(pending), size);
}

// The target looked at once: free, the copy is staged (its name still refuses a file that
// comes meanwhile); taken, it is a twin whose source goes after the flush, or the move is
// refused. The source's attributes are the caller's: its stamp before the copy.
int TransferBatch::StageMoveAcross(Pending pending, const transfer::Place& to, const struct stat& source)
{
    transfer::MoveStart& start = pending.start;
    start = {};
    if (S_ISDIR(source.st_mode))
        return (EXDEV); // folders travel as whole trees, not here
    start.before = transfer::StampOf(source);
    struct stat there;
    if (pending.beforeName) {
        // What stands there goes aside at the flush, before the copy takes its name.
        if (const int staged =
                StageFile(pending.from, source, to, {transfer::Existing::Replace, false, true, true}, pending))
            return (staged);
        pending.staged.existing = transfer::Existing::Refuse;
    } else if (::fstatat(to.base, to.Path().c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!transfer::HoldsSameEntry(to, pending.from))
            return (EEXIST);
        start.twin = true; // what a move cut short leaves: it waits for the flush like a copy
    } else if (errno != ENOENT) {
        return (errno);
    } else if (const int staged =
                   StageFile(pending.from, source, to, {transfer::Existing::Refuse, false, true, true}, pending)) {
        return (staged);
    }
    start.sourceToGo = true;
    pending.staged.to = to;
    const std::int64_t size = start.before.size;
    return Stage(std::move(pending), size);
}

int TransferBatch::Stage(Pending pending, std::int64_t size, bool writes)
{
    if (Empty())
        m_firstAt = std::chrono::steady_clock::now();
    pending.order = m_order++;
    m_lastRename = false;
    // Settled copies leave the batch: failures keep their place. A folder's parts are that
    // folder and take no place of their own.
    if (!m_folderItem.empty()) {
        pending.tag = m_folderTag;
        pending.folderItem = m_folderItem;
        m_folderJoined = true;
    }
    if (writes)
        m_fileSystems[pending.fileSystem].written = true;
    m_pending.push_back(std::move(pending));
    m_bytes += size;
    m_lastStaged = true;
    PauseForTest("staged");
    return 0;
}

void TransferBatch::TagLast(std::int64_t tag)
{
    if (m_lastStaged && m_lastRename)
        m_renameList.back().tag = tag;
    else if (m_lastStaged)
        m_pending.back().tag = tag;
}

void TransferBatch::StartCall()
{
    m_lastStaged = false;
    m_lastMade.reset();
}

int TransferBatch::DeferRename(Pending pending)
{
    ++m_renames;
    if (pending.beforeName || pending.nameFailed || !m_folderItem.empty())
        return Stage(std::move(pending), 0, false);
    if (Empty())
        m_firstAt = std::chrono::steady_clock::now();
    const std::string& to = pending.staged.to.name;
    Rename rename;
    rename.order = m_order++;
    rename.from = RenameFolder(pending.from);
    rename.to = RenameFolder(pending.staged.to);
    rename.names = static_cast<std::uint32_t>(m_renameNames.size());
    rename.fromLength = static_cast<std::uint16_t>(pending.from.name.size());
    rename.toLength = static_cast<std::uint16_t>(to.size());
    rename.fileSystem = static_cast<std::uint32_t>(pending.fileSystem);
    rename.size = pending.renameSize;
    m_renameNames += pending.from.name;
    m_renameNames += to;
    m_renameList.push_back(rename);
    m_lastStaged = true;
    m_lastRename = true;
    PauseForTest("staged");
    return 0;
}

std::uint32_t TransferBatch::RenameFolder(const transfer::Place& in)
{
    // The run's renames go from a few folders to a few bins: the last ones used are looked at.
    constexpr std::size_t kLooked = 64;
    const std::size_t count = m_renameFolders.size();
    for (std::size_t i = count; i > 0 && i + kLooked > count; --i) {
        const transfer::Place& known = m_renameFolders[i - 1];
        if (known.base == in.base && known.held == in.held && known.dir == in.dir)
            return static_cast<std::uint32_t>(i - 1);
    }
    m_renameFolders.push_back({in.base, in.dir, {}, in.held});
    return static_cast<std::uint32_t>(count);
}

TransferBatch::Pending TransferBatch::Expand(const Rename& rename) const
{
    Pending item;
    const transfer::Place& from = m_renameFolders[rename.from];
    const transfer::Place& to = m_renameFolders[rename.to];
    item.from = {from.base, from.dir, m_renameNames.substr(rename.names, rename.fromLength), from.held};
    item.staged.to = {to.base, to.dir, m_renameNames.substr(rename.names + rename.fromLength, rename.toLength),
                      to.held};
    item.move = true;
    item.rename = true;
    item.renameSize = rename.size;
    item.fileSystem = rename.fileSystem;
    item.tag = rename.tag;
    item.order = rename.order;
    return item;
}

bool TransferBatch::Due() const
{
    if (Empty())
        return false;
    return m_pending.size() + m_renameList.size() - m_renames + m_held >= m_maxFiles || m_renames >= kMaxRenames ||
           m_bytes >= kMaxBytes || std::chrono::steady_clock::now() - m_firstAt >= kMaxWait;
}

void TransferBatch::SyncWritten(std::vector<int>& errors)
{
    errors.assign(m_fileSystems.size(), 0);
    for (std::size_t i = 0; i < m_fileSystems.size(); ++i) {
        FileSystem& fileSystem = m_fileSystems[i];
        if (fileSystem.written && ::syncfs(fileSystem.fd.fd) != 0)
            errors[i] = errno;
        fileSystem.written = false;
    }
}

void TransferBatch::SyncRecordsAndData(std::vector<int>& errors)
{
    if (m_journal.write)
        m_journal.write();
    std::size_t journal = 0;
    for (; journal < m_fileSystems.size(); ++journal)
        if (m_fileSystems[journal].device == m_journal.device && m_fileSystems[journal].written)
            break;
    SyncWritten(errors);
    if (journal < m_fileSystems.size() && errors[journal] == 0) {
        if (m_journal.carried)
            m_journal.carried();
    } else if (m_journal.sync) {
        m_journal.sync(); // the journal lives elsewhere, or its flush failed: its own
    }
}

void TransferBatch::NameItem(Pending& item, const std::vector<int>& flushed, bool& sourcesGo)
{
    sourcesGo = sourcesGo || (item.move && !item.rename);
    if (item.removeFolder)
        return;              // goes with the removals
    if (item.settleFolder) { // its entries, before it in the batch, have their names
        // Best effort, as the copy's own folders: one that keeps owner-only modes loses nothing.
        if (::fchmodat(item.from.base, item.from.name.c_str(), item.folderMode, 0) == 0)
            ::utimensat(item.from.base, item.from.name.c_str(), item.folderTimes, AT_SYMLINK_NOFOLLOW);
        return;
    }
    if (item.tree) {
        NameTree(item, flushed[item.fileSystem]);
    } else if (item.rename) {
        NameDeferred(item);
        if (item.error == EEXIST && item.folderItem.empty() && m_nameTaken)
            DecideAgain(item);
    } else if (const int error = flushed[item.fileSystem]) {
        transfer::DropStagedCopy(item.staged); // not on the disk: a moved source stays
        item.error = error;
    } else if (IsStaged(item.staged)) {
        if (item.beforeName && (item.error = item.beforeName()) != 0)
            transfer::DropStagedCopy(item.staged);
        else if ((item.error = PublishStaged(item)) != 0 && item.nameFailed)
            item.nameFailed();
        if (item.error == EEXIST && item.folderItem.empty() && m_nameTaken)
            DecideAgain(item);
        if (item.error != 0)
            transfer::DropStagedCopy(item.staged); // not named after all: a moved source stays
    }
    // Renames need no flush of their own: the run's last one puts them on the disk.
    if (!item.rename)
        m_fileSystems[item.fileSystem].written = true;
    sourcesGo = sourcesGo || (item.rename && item.start.sourceToGo); // a twin found
}

void TransferBatch::FinishItem(Pending& item, const std::vector<int>& flushed, std::vector<Failure>& failures)
{
    const transfer::Place& to = item.staged.to;
    if (item.settleFolder) {
        // settled with the names
    } else if (item.removeFolder) {
        if (::unlinkat(item.from.base, item.from.name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT &&
            !(errno == ENOTEMPTY && item.mayStay))
            item.error = errno; // not emptied after all: it stays, with what is left in it
    } else if (item.tree) {
        FinishTree(item, flushed[item.fileSystem]);
    } else if (item.rename && !item.start.sourceToGo) {
        // renamed, or refused: nothing of it waits
    } else if (item.move && item.error == 0 && flushed[item.fileSystem] != 0) {
        item.error = flushed[item.fileSystem];
        if (!item.start.twin)
            ::unlinkat(to.base, to.Path().c_str(), 0); // its name may not last: the source stays
    } else if (item.move && item.error == 0) {
        item.error = transfer::FinishMove(item.from, to, item.start);
        PauseForTest("source-removed");
    }
    if (item.error != 0)
        Report(failures, item);
}

std::vector<TransferBatch::Failure> TransferBatch::Flush()
{
    std::vector<Failure> failures = Settle();
    if (Empty())
        return failures;
    // 1. The data of every staged file, and the batch's records, on the disk before any name.
    std::vector<int> flushed;
    SyncRecordsAndData(flushed);
    PauseForTest("data-flushed");
    bool sourcesGo = false;
    // 2. The names, the small renames in their places among the other items.
    std::vector<Pending> late; // renames with a part in the removals: a twin's source, a failure
    std::size_t renamed = 0;
    const auto nameRenamesBefore = [&](std::uint64_t order) {
        for (; renamed < m_renameList.size() && m_renameList[renamed].order < order; ++renamed) {
            Pending item = Expand(m_renameList[renamed]);
            NameItem(item, flushed, sourcesGo);
            if (item.start.sourceToGo || item.error != 0)
                late.push_back(std::move(item));
        }
    };
    for (Pending& item : m_pending) {
        nameRenamesBefore(item.order);
        NameItem(item, flushed, sourcesGo);
    }
    nameRenamesBefore(kNoOrder);
    PauseForTest("named");
    // 3. The names on the disk, before any source goes. Without a source to go, the next
    // flush (the next batch's, or the run's last) carries them: until then a copy's name may
    // be lost in a cut, never a file.
    if (sourcesGo)
        SyncWritten(flushed);
    PauseForTest("names-flushed");
    // 4. The sources of the moves, and the failures in the items' order.
    std::size_t finished = 0;
    const auto finishLateBefore = [&](std::uint64_t order) {
        for (; finished < late.size() && late[finished].order < order; ++finished)
            FinishItem(late[finished], flushed, failures);
    };
    for (Pending& item : m_pending) {
        finishLateBefore(item.order);
        FinishItem(item, flushed, failures);
    }
    finishLateBefore(kNoOrder);
    m_renameList.clear();
    m_renameFolders.clear();
    m_renameNames.clear();
    m_pending.clear();
    m_bytes = 0;
    m_renames = 0;
    m_held = 0;
    m_lastFolders.reset();
    m_treeNames.clear();
    // Only the folder being staged may still have parts to come.
    const bool currentTold = !m_folderItem.empty() && m_failedFolders.count(m_folderItem) != 0;
    m_failedFolders.clear();
    if (currentTold)
        m_failedFolders.insert(m_folderItem);
    return failures;
}

void TransferBatch::DecideAgain(Pending& item)
{
    struct stat staged;
    const bool hasStaged = !item.rename && item.staged.file.Ok() && ::fstat(item.staged.file.fd, &staged) == 0;
    if (hasStaged && item.metadataSlot != kNoSlot)
        staged.st_mtim = item.modified;
    Retake again = m_nameTaken(item.from, item.staged.to, item.move, hasStaged ? &staged : nullptr, item.tag);
    if (again.tag != 0)
        item.tag = again.tag;
    const auto drop = [&](int error) {
        if (!item.rename)
            transfer::DropStagedCopy(item.staged);
        item.error = error;
    };
    if (again.left || again.foundInPlace || again.error != 0) {
        item.left = again.left;
        return drop(again.error != 0 ? again.error : kNotNamed);
    }
    if (!again.name.empty())
        item.staged.to.name = again.name;
    if (again.beforeName && (item.error = again.beforeName()) != 0)
        return drop(item.error);
    if (item.rename) {
        item.start = transfer::RenameOrFindTwin(item.from, item.staged.to);
        item.error = item.start.error;
    } else {
        item.error = transfer::PublishCopy(item.staged);
    }
    if (item.error != 0 && again.nameFailed)
        again.nameFailed();
}

void TransferBatch::Report(std::vector<Failure>& failures, const Pending& item)
{
    if (item.error == kNotNamed && !item.left)
        return; // found in place after all: nothing to tell
    if (item.folderItem.empty()) {
        failures.push_back({item.from.Path(), item.error,
                            item.rename ? item.renameSize
                            : item.move ? item.start.before.size
                                        : item.staged.size,
                            item.move, item.tag, false, item.left});
    } else if (m_failedFolders.insert(item.folderItem).second) {
        failures.push_back({item.folderItem, item.error, 0, item.move, item.tag, true});
    }
}

void TransferBatch::NameDeferred(Pending& item)
{
    if (item.beforeName && (item.error = item.beforeName()) != 0)
        return; // what it was to replace stays, and so does the source
    item.start = transfer::RenameOrFindTwin(item.from, item.staged.to);
    if (item.start.error == ENOENT && ToRemadeBin(item))
        item.start = transfer::RenameOrFindTwin(item.from, item.staged.to);
    item.error = item.start.error;
    if (item.error != 0 && item.nameFailed)
        item.nameFailed();
    // A twin found at the target lets the source go once the names are on the disk.
    if (item.start.sourceToGo)
        m_fileSystems[item.fileSystem].written = true;
}

// Its bin gone since the item joined the batch: the caller may make it again, and the item is
// named there.
bool TransferBatch::ToRemadeBin(Pending& item)
{
    if (!m_remakeFolder || !item.staged.to.held || !transfer::FolderRemoved(*item.staged.to.held))
        return false;
    transfer::HeldFolderPtr again = m_remakeFolder(item.staged.to.held);
    if (!again)
        return false;
    item.staged.to = {again->fd.fd, ".", item.staged.to.name, again};
    return true;
}

int TransferBatch::PublishStaged(Pending& item)
{
    const int error = transfer::PublishCopy(item.staged);
    return error == ENOENT && ToRemadeBin(item) ? transfer::PublishCopy(item.staged) : error;
}

bool TransferBatch::LastStaged(struct stat& st) const
{
    if (!m_lastStaged || m_lastRename || m_pending.back().rename)
        return false;
    const Pending& last = m_pending.back();
    if (m_lastMade) {
        st = *m_lastMade;
        return true;
    }
    if (last.staged.file.Ok()) {
        if (::fstat(last.staged.file.fd, &st) != 0)
            return false;
        if (last.metadataSlot != kNoSlot)
            st.st_mtim = last.modified; // the time its metadata job gives it
        return true;
    }
    const transfer::Place& to = last.staged.to;
    const std::string name = last.staged.tempName.empty() ? to.Path() : to.dir + "/" + last.staged.tempName;
    return ::fstatat(to.base, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

std::pair<int, std::string> TransferBatch::SyncAll(const std::vector<std::string>& directories)
{
    std::vector<dev_t> done;
    std::pair<int, std::string> first{0, {}};
    const auto sync = [&](int fd, dev_t device, const std::string& directory) {
        if (std::find(done.begin(), done.end(), device) != done.end())
            return;
        done.push_back(device);
        if (::syncfs(fd) != 0 && first.first == 0)
            first = {errno, directory};
    };
    for (const FileSystem& fileSystem : m_fileSystems)
        sync(fileSystem.fd.fd, fileSystem.device, PathOf(fileSystem.base, fileSystem.directory));
    for (const std::string& directory : directories) {
        const transfer::UniqueFd fd{::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
        struct stat st;
        if (fd.Ok() && ::fstat(fd.fd, &st) == 0)
            sync(fd.fd, st.st_dev, directory);
    }
    return first;
}

std::pair<int, std::string> TransferBatch::SyncAll(const std::vector<transfer::HeldFolderPtr>& folders)
{
    std::pair<int, std::string> first = SyncAll(std::vector<std::string>{});
    std::vector<dev_t> done;
    for (const FileSystem& fileSystem : m_fileSystems)
        done.push_back(fileSystem.device);
    for (const transfer::HeldFolderPtr& folder : folders) {
        if (!folder || std::find(done.begin(), done.end(), folder->device) != done.end())
            continue;
        done.push_back(folder->device);
        if (::syncfs(folder->fd.fd) != 0 && first.first == 0)
            first = {errno, PathOf(folder->fd.fd, ".")};
    }
    return first;
}

int TransferBatch::DeviceOf(const transfer::Place& in, dev_t& device)
{
    if (in.held && in.dir == ".") { // a folder the caller holds: known without a look
        device = in.held->device;
        return 0;
    }
    const auto key = std::make_pair(in.base, in.dir);
    if (const auto known = m_devices.find(key); known != m_devices.end()) {
        device = known->second;
        return 0;
    }
    struct stat st;
    if (::fstatat(in.base, in.dir.c_str(), &st, 0) != 0)
        return errno;
    device = st.st_dev;
    m_devices.emplace(key, device);
    return 0;
}

std::size_t TransferBatch::FileSystemOfDevice(dev_t device, int fd)
{
    std::size_t index = 0;
    for (; index < m_fileSystems.size() && m_fileSystems[index].device != device; ++index) {
    }
    if (index == m_fileSystems.size()) {
        transfer::UniqueFd own{::fcntl(fd, F_DUPFD_CLOEXEC, 0)};
        const int base = own.fd;
        m_fileSystems.push_back({device, base, ".", std::move(own)});
    }
    return index;
}

int TransferBatch::FileSystemOf(const transfer::Place& in, std::size_t& index)
{
    // A folder the caller holds (a bin) is told by what it was when opened: the descriptor's
    // number may stand for another folder once the caller has closed it.
    if (in.held && in.dir == ".") {
        index = FileSystemOfDevice(in.held->device, in.held->fd.fd);
        return m_fileSystems[index].fd.Ok() ? 0 : EMFILE;
    }
    const auto key = std::make_pair(in.base, in.dir);
    if (const auto known = m_directories.find(key); known != m_directories.end()) {
        index = known->second;
        return 0;
    }
    transfer::UniqueFd opened{::openat(in.base, in.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    struct stat st;
    if (!opened.Ok() || ::fstat(opened.fd, &st) != 0)
        return errno;
    for (index = 0; index < m_fileSystems.size() && m_fileSystems[index].device != st.st_dev; ++index) {
    }
    if (index == m_fileSystems.size())
        m_fileSystems.push_back({st.st_dev, in.base, in.dir, std::move(opened)});
    m_directories.emplace(key, index);
    return 0;
}

// The file system a copy into directory lands on, with a descriptor that was open before the
// copy was written, so that a write-back failure of the copy shows in the flush.
int TransferBatch::FileSystemOf(const std::string& directory, std::size_t& index)
{
    return FileSystemOf(transfer::Place{AT_FDCWD, directory, {}}, index);
}

} // namespace karvel
