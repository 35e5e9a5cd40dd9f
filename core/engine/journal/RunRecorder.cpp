#include "core/engine/journal/RunRecorder.h"

#include "core/engine/RunLog.h"
#include "core/engine/Transfers.h"
#include "core/engine/journal/KeptFiles.h"
#include "core/engine/transfer/SameEntry.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace karvel::journal {
namespace {

constexpr std::size_t kRunsKept = 50;
constexpr std::int64_t kJournalBytesKept = std::int64_t{200} * 1000 * 1000;

std::string LastName(const std::string& path)
{
    return path.substr(path.find_last_of('/') + 1);
}

// An item's record before what came of it is known.
ItemRecord RecordOf(bool folder, bool move, const std::string& from, const std::string& to)
{
    ItemRecord item;
    item.folder = folder;
    item.move = move;
    item.from = from;
    item.to = to;
    return item;
}

} // namespace

void RunRecorder::Start(const SieveJob& job, TransferBatch& batch, const RunFolders& folders)
{
    m_folders = folders;
    if (char* cwd = ::getcwd(nullptr, 0)) {
        m_workingDirectory = cwd;
        std::free(cwd);
    }
    m_destination = Absolute(job.Destination);
    RunHeader header;
    header.time = static_cast<std::int64_t>(std::time(nullptr));
    header.version = VersionLine();
    header.job = job;
    header.job.Destination = m_destination;
    for (auto& source : header.job.Sources)
        source = Absolute(source);
    // What stood at each path as the run opened it: an undo acts on those folders only.
    const auto identity = [](const transfer::HeldFolderPtr& held) {
        return held ? FolderIdentity{held->device, held->inode} : FolderIdentity{};
    };
    header.destination = identity(folders.destination);
    for (const auto& source : folders.sources)
        header.sources.push_back(identity(source));
    const std::string folder = JournalFolder();
    if (folder.empty()) {
        Warn("No run journal (no home folder to keep it in): this run cannot be undone.");
    } else {
        PruneJournals(folder, kRunsKept - 1, kJournalBytesKept);
        if (m_writer.Create(folder, header) != 0)
            Warn("No run journal (" + m_writer.Problem() + "): this run cannot be undone.");
    }
    m_id = m_writer.Ok() ? m_writer.Id() : std::to_string(header.time);
    if (!m_writer.Ok())
        return;
    transfer::SetHiddenNameRun(m_id); // what this run stages is told by its journal's lock
    batch.SetDeferRenames(true);
    batch.SetBeforeNames([this] { Sync(); });
}

void RunRecorder::Warn(const std::string& text)
{
    if (m_warned)
        return;
    m_warned = true;
    LogLine(m_view, text);
    m_view.ShowWarning(text);
}

void RunRecorder::Sync()
{
    if (const int error = m_writer.Sync(); error != 0 && m_writer.Id().size() > 0)
        Warn("The run journal could not be written (" + ApiErrorText(error) + "): this run cannot be undone.");
}

KeepingRun RunRecorder::Keeping() const
{
    return {m_folders.destination, m_destination, m_id};
}

std::string RunRecorder::Absolute(const std::string& path) const
{
    if (path.empty() || path[0] == '/' || m_workingDirectory.empty())
        return path;
    return m_workingDirectory + (m_workingDirectory == "/" ? "" : "/") + path;
}

std::int64_t RunRecorder::Record(ItemRecord item)
{
    if (!m_writer.Ok())
        return 0;
    item.seq = m_writer.NextSeq();
    item.from = Absolute(item.from);
    item.to = Absolute(item.to);
    m_writer.AddItem(item);
    return item.seq;
}

void RunRecorder::BinMade(const std::string& name)
{
    if (m_writer.Ok())
        m_writer.AddBin(name);
}

int RunRecorder::BeforeReplacing(const transfer::Place& from, const transfer::Place& target, const struct stat& old,
                                 const std::string& to, const std::string& bin, ItemRecord& item, KeptFile& kept,
                                 std::function<int()>& beforeName, std::function<void()>& nameFailed,
                                 bool& foundInPlace)
{
    // A file this run put there a moment ago (two sources, one name) is simply replaced: its
    // own source still holds it.
    if (S_ISDIR(old.st_mode) || m_placed.count(to) != 0)
        return 0;
    // The same file there already is found in place before anything is refused: a read-only
    // copy an earlier run made is no failure on the next.
    if (S_ISREG(old.st_mode) && transfer::HoldsSameEntry(from, target)) {
        foundInPlace = true;
        item.identity = Identity::Of(old);
        item.outcome = ItemOutcome::FoundInPlace;
        Record(item);
        return 0;
    }
    if (const int refused = transfer::MayReplace(target))
        return refused;
    if (const int reserved = ReserveKeptPlace(target, Absolute(to), Keeping(), bin, kept))
        return reserved; // with nowhere safe to keep it, the old file stays
    item.outcome = ItemOutcome::Replaced;
    item.keptAt = kept.path;
    item.keptInfo = kept.info;
    beforeName = [target, kept] { return MoveToKept(target, kept); };
    nameFailed = [target, kept] { RestoreKept(kept, target); };
    return 0;
}

void RunRecorder::CopyJoined(TransferBatch& batch, ItemRecord item, const KeptFile& kept, const std::string& bin)
{
    struct stat st;
    if (batch.LastStaged(st))
        item.identity = Identity::Of(st);
    m_placed.insert(item.to);
    if (item.outcome == ItemOutcome::Replaced)
        LogLine(m_view, "The older " + LastName(item.to) + " in " + bin + " is kept in " + kept.path + ".");
    batch.TagLast(Record(std::move(item)));
}

int RunRecorder::CopyFile(const std::string& from, const std::string& to, const std::string& bin, TransferBatch& batch,
                          bool& foundInPlace)
{
    return JoinCopy(transfer::Place::OfPath(from), transfer::Place::OfPath(to), from, to, bin, batch, foundInPlace,
                    [&](std::function<int()> beforeName, std::function<void()> nameFailed) {
                        return batch.Copy(from, to, std::move(beforeName), std::move(nameFailed));
                    });
}

int RunRecorder::CopyFile(const transfer::Place& from, const transfer::Place& to, const struct stat& source,
                          const std::string& fromPath, const std::string& toPath, const std::string& bin,
                          TransferBatch& batch, bool& foundInPlace)
{
    return JoinCopy(from, to, fromPath, toPath, bin, batch, foundInPlace,
                    [&](std::function<int()> beforeName, std::function<void()> nameFailed) {
                        return batch.Copy(from, to, source, std::move(beforeName), std::move(nameFailed));
                    });
}

int RunRecorder::JoinCopy(const transfer::Place& from, const transfer::Place& to, const std::string& fromPath,
                          const std::string& toPath, const std::string& bin, TransferBatch& batch, bool& foundInPlace,
                          const StageCopy& stage)
{
    foundInPlace = false;
    ItemRecord item = RecordOf(false, false, fromPath, toPath);
    std::function<int()> beforeName;
    std::function<void()> nameFailed;
    KeptFile kept;
    struct stat old;
    if (::fstatat(to.base, to.Path().c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0) {
        const int refused =
            BeforeReplacing(from, to, old, toPath, bin, item, kept, beforeName, nameFailed, foundInPlace);
        if (refused != 0 || foundInPlace)
            return refused;
    }
    if (const int result = stage(std::move(beforeName), std::move(nameFailed))) {
        if (item.outcome == ItemOutcome::Replaced)
            ReleaseKeptPlace(kept);
        return result;
    }
    CopyJoined(batch, std::move(item), kept, bin);
    return 0;
}

void RunRecorder::MoveJoined(TransferBatch& batch, const std::string& from, const std::string& to,
                             const Identity& renamed)
{
    if (!m_writer.Ok())
        return;
    ItemRecord item = RecordOf(false, true, from, to);
    struct stat st;
    item.identity = batch.LastStaged(st) ? Identity::Of(st) : renamed; // the copy across file systems, or the source
    batch.TagLast(Record(std::move(item)));
}

int RunRecorder::MoveFile(const std::string& from, const std::string& to, const Attributes& source,
                          TransferBatch& batch)
{
    if (const int result = batch.Move(from, to, source.size))
        return result;
    MoveJoined(
        batch, from, to,
        {source.device, source.inode, source.size, static_cast<std::int64_t>(source.modified), source.modifiedNsec});
    return 0;
}

int RunRecorder::MoveFile(const transfer::Place& from, const transfer::Place& to, const struct stat& source,
                          const std::string& fromPath, const std::string& toPath, TransferBatch& batch)
{
    if (const int result = batch.Move(from, to, source))
        return result;
    MoveJoined(batch, fromPath, toPath, Identity::Of(source));
    return 0;
}

std::int64_t RunRecorder::BeginFolder(const transfer::Place& fromPlace, const transfer::Place& toPlace,
                                      const std::string& from, const std::string& to, bool move, const std::string& bin)
{
    m_merge.reset();
    struct stat source, existing;
    const bool found = ::fstatat(fromPlace.base, fromPlace.Path().c_str(), &source, AT_SYMLINK_NOFOLLOW) == 0;
    const bool merging = ::fstatat(toPlace.base, toPlace.Path().c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
    m_folderPlaced = !move && !merging;
    const std::int64_t seq = found ? RecordFolder(from, to, move, source, merging) : 0;
    // Also without a journal: no run destroys a file.
    if (merging && !move && S_ISDIR(existing.st_mode) && found)
        m_merge =
            std::make_unique<MergeKeeper>(MergeKeeper::Run{m_view, m_writer, m_placed, Keeping(), [this] { Sync(); }},
                                          seq, toPlace, Absolute(to), bin);
    return seq;
}

std::int64_t RunRecorder::RecordFolder(const std::string& from, const std::string& to, bool move,
                                       const struct stat& source, bool merging)
{
    if (!m_writer.Ok())
        return 0;
    ItemRecord item = RecordOf(true, move, from, to);
    item.identity = Identity::Of(source);
    if (merging)
        item.outcome = ItemOutcome::Merged;
    // On the disk with the batch's records, or before a change made at once (BeforeChange).
    return Record(item);
}

void RunRecorder::EndFolder(std::int64_t seq, const transfer::Place& toPlace, const std::string& to, bool done,
                            const TransferBatch& batch)
{
    m_merge.reset();
    if (done && m_folderPlaced)
        m_placed.insert(Absolute(to));
    if (seq == 0 || !m_writer.Ok())
        return;
    struct stat st;
    if (!done)
        m_writer.AddFailed(seq);
    else if (::fstatat(toPlace.base, toPlace.Path().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ||
             batch.FolderStagedRoot(st))
        m_writer.AddIdentity(seq, Identity::Of(st));
}

void RunRecorder::BatchFlushed(const std::vector<TransferBatch::Failure>& failures)
{
    ItemsFailed(failures);
}

void RunRecorder::ItemsFailed(const std::vector<TransferBatch::Failure>& failures)
{
    // Each failure carries its item's record, loose file or folder alike (0: none).
    for (const auto& failure : failures)
        if (failure.tag != 0)
            m_writer.AddFailed(failure.tag);
}

void RunRecorder::Finish()
{
    if (m_writer.Ok())
        Sync();
}

} // namespace karvel::journal
