#include "core/engine/SieveRun.h"

#include "core/engine/BinCache.h"
#include "core/engine/BinRules.h"
#include "core/engine/DestinationPlace.h"
#include "core/engine/EmptyBinCleanup.h"
#include "core/engine/ItemFacts.h"
#include "core/engine/RunLog.h"
#include "core/engine/SourceEntries.h"
#include "core/engine/SteadyTime.h"
#include "core/engine/TransferBatch.h"
#include "core/engine/Transfers.h"
#include "core/engine/journal/RunRecorder.h"
#include "core/engine/transfer/DataCopy.h"
#include "core/engine/transfer/Leftovers.h"
#include "core/system/FileServices.h"
#include "core/system/MiscFunctions.h"
#include "core/system/TestPause.h"

#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <optional>
#include <sys/stat.h>

namespace karvel {
namespace {

// One run per object: the cache and the counters are the run's own.
class SieveRun final
{
public:
    SieveRun(RunView& view, RunState& state);

    RunOutcome Run(const SieveJob& job);

private:
    void OpenRunFolders();
    void WriteStartLines();
    void SieveSource(const std::string& source);
    // One item, with its count and progress around it.
    void SieveItem(const std::string& source, int sourceDir, const DirEntry& entry);
    // The item's bin, made where needed, and the item's transfer into it. False when a stop
    // abandoned the item half way.
    bool PlaceItem(const std::string& source, int sourceDir, const DirEntry& entry);
    void AddBytes(std::int64_t size);
    void FlushBatch();
    // Logs the copies that failed on the second worker, before any later item's line.
    void SettleCopies();
    void LogFailures(const std::vector<TransferBatch::Failure>& failures);
    void Log(const std::string& line);
    void SyncEverything();
    enum class TransferResult
    {
        Taken,
        Failed,
        Abandoned // stopped half way: nothing of it in its bin, all of it in its source
    };
    TransferResult Transfer(const std::string& source, int sourceDir, const std::string& name, const ItemFacts& facts,
                            const std::string& bin, const transfer::CopyWatchScope& watch);
    // A file into its bin, through the batch; a date bin gone since it was made is made again.
    std::string TransferFile(const std::string& source, int sourceDir, const std::string& name,
                             const struct stat& status, const std::string& bin, bool& foundInPlace);
    std::string TransferFileOnce(const std::string& source, int sourceDir, const std::string& name,
                                 const struct stat& status, const std::string& bin, bool& foundInPlace);
    TransferResult Abandon(const std::string& name);
    bool RemakeDateBin(const std::string& folder);
    // Letter bins are all in the cache; date bins only in the run's own list.
    const BinCache& MadeBins() const { return m_job.DirectoryMode == DirectoryMode::ByDate ? m_madeBins : m_cache; }
    void WriteEndLines();
    void Fail(const std::string& message);

    RunView& m_view;
    RunState& m_state;
    SieveJob m_job;
    BinCache m_cache;
    std::optional<BinNamer> m_namer;
    BinCache m_madeBins;                     // the bins this run made (date bins are only here)
    std::optional<DestinationPlace> m_place; // as seen from the source being sieved
    TransferBatch m_batch;
    journal::RunRecorder m_recorder;
    // Bins are named relative to the open destination (or, failing that, by path): a bin the
    // user moves away during the run receives nothing more, as with paths.
    transfer::UniqueFd m_destination;
    RunFolders m_folders;                         // the job's folders, opened once as given
    std::vector<transfer::UniqueFd> m_sourceDirs; // this source's, and those a batch may still name
    RunOutcome m_outcome;
    std::int32_t m_itemCount = 0;
};

bool IsFolder(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Copied of an item begun after a stop before the stop is heeded: a few milliseconds' work.
constexpr std::int64_t kStopGraceBytes = std::int64_t{8} << 20;

} // namespace

std::int32_t CountSourceItems(const std::vector<std::string>& sources)
{
    std::int32_t total = 0;
    for (const auto& source : sources)
        total += CountEntries(source).count;
    return total;
}

RunOutcome RunSieve(RunView& view, RunState& state, const SieveJob& job)
{
    return SieveRun(view, state).Run(job);
}

SieveRun::SieveRun(RunView& view, RunState& state) : m_view(view), m_state(state), m_recorder(view) {}

RunOutcome SieveRun::Run(const SieveJob& job)
{
    m_state.StartTimeMs = SteadyNowMilliseconds();
    m_state.ItemsProcessed = 0;
    m_state.BytesProcessed = 0;
    m_state.ItemsFailed = 0;

    m_job = job;
    AddBackslash(m_job.Destination);
    for (auto& source : m_job.Sources)
        AddBackslash(source);
    m_namer.emplace(m_job, m_cache);
    OpenRunFolders();

    WriteStartLines();
    // What a cut left under our hidden names is never an item, and goes now.
    transfer::RemoveLeftoversInBins(m_job.Destination);
    m_destination = transfer::UniqueFd(::open(m_job.Destination.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A date bin taken away while its renames waited for the journal is made again then.
    m_batch.SetFlushDue([this] { FlushBatch(); }); // a folder too large for one batch
    if (m_job.DirectoryMode == DirectoryMode::ByDate)
        m_batch.SetRemakeFolder([this](const std::string& folder) { return RemakeDateBin(folder); });
    for (const auto& source : m_job.Sources) {
        SieveSource(source);
        if (m_outcome.stopped)
            break;
    }
    FlushBatch();
    m_recorder.Finish();
    m_outcome.journalId = m_recorder.JournalId();
    SyncEverything(); // "finished" means on the disk
    WriteEndLines();
    PauseForTest("ended");
    return m_outcome;
}

void SieveRun::OpenRunFolders()
{
    int error = 0;
    m_folders.destination = transfer::HoldFolder(transfer::OpenGivenFolder(m_job.Destination), error);
    for (const auto& source : m_job.Sources)
        m_folders.sources.push_back(transfer::HoldFolder(transfer::OpenGivenFolder(source, O_PATH), error));
}

void SieveRun::WriteStartLines()
{
    LogLine(m_view, VersionLine());
    LogLine(m_view, m_job.EnhancedFileIO ? "Running on Linux. Enhanced file I/O enabled."
                                         : "Running on Linux. Enhanced file I/O disabled.");
    LogLine(m_view, "Counting files and directories.");
    m_view.ShowCurrentFileText("Counting files and directories...");
    m_state.ItemsTotal = CountSourceItems(m_job.Sources);
    PauseForTest("counted");
    m_recorder.Start(m_job, m_batch, m_folders); // the journal before anything is made

    if (m_job.DirectoryMode != DirectoryMode::ByDate) {
        LogLine(m_view, "Creating destination directories.");
        for (const auto& made : CreateLetterBins(m_job, m_cache))
            m_recorder.BinMade(made);
    } else {
        LogLine(m_view, "Directories will be created based on datetime. Mask: " + m_job.DateMask);
    }
    m_view.SetProgressValue(0);
    m_view.SetProgressMax(m_state.ItemsTotal);
    m_view.StartStatisticsTimers();
    // StopRequested is not cleared here: with the run on a worker thread, a Stop (or the
    // window closing) may arrive while counting, and it must not be lost.
    LogLine(m_view, m_job.MoveItems ? "Mode: Files will be moved to the destination."
                                    : "Mode: Files will be copied to the destination.");
    LogLine(m_view, "Sieving process started.");
    m_view.SetBusyPointer(true);
}

void SieveRun::SieveSource(const std::string& source)
{
    m_place.emplace(source, m_job.Destination);
    // The source's items are named relative to it, also by the flushes of later batches: its
    // descriptor stays open while a batch may hold its files.
    if (m_batch.Empty())
        m_sourceDirs.clear();
    m_sourceDirs.emplace_back(::open(source.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    const int sourceDir = m_sourceDirs.back().fd; // -1: by path
    const int error = ForEachSourceEntry(source, [&](const DirEntry& entry) {
        SieveItem(source, sourceDir, entry);
        if (m_batch.Due())
            FlushBatch();
        if (m_state.StopRequested) {
            m_outcome.stopped = true;
            return false;
        }
        m_view.PumpEvents();
        return true;
    });
    if (error != 0)
        Fail("ListDirectory Error (" + ApiErrorText(error) + ") on " + source);
}

void SieveRun::SieveItem(const std::string& source, int sourceDir, const DirEntry& entry)
{
    m_state.SetCurrentItem(entry.name);
    if (!PlaceItem(source, sourceDir, entry))
        return; // abandoned by a stop: not taken
    ++m_itemCount;
    m_state.ItemsProcessed = m_itemCount;
    m_view.SetProgressValue(m_view.ProgressValue() + 1);
}

bool SieveRun::PlaceItem(const std::string& source, int sourceDir, const DirEntry& entry)
{
    const ItemFacts facts =
        sourceDir >= 0 ? ReadItemFacts(m_job, sourceDir, source, entry) : ReadItemFacts(m_job, source, entry);
    if (facts.error != 0) {
        Fail("GetAttributes Error (" + ApiErrorText(facts.error) + ") on " + entry.name);
        return true;
    }
    if (facts.isDirectory && IsBinOrHoldsBins(*m_place, m_job, *m_namer, MadeBins(), source, entry.name))
        return true;
    // In the letter modes an item left where it is still names (and makes) its bin: the tree,
    // and so the cleanup's count, does not depend on the kinds taken.
    if (!facts.transfer && m_job.DirectoryMode == DirectoryMode::ByDate)
        return true;
    const BinChoice bin = m_namer->BinForItem(entry.name, facts.dateSource != DateSource::None ? &facts.date : nullptr);
    if (bin.make)
        m_madeBins.Add(bin.name);
    // A bin named before may have gone since (the user took it away): it is made again (for a
    // file, when its transfer finds the bin missing).
    if ((bin.make || (m_job.DirectoryMode == DirectoryMode::ByDate && facts.isDirectory &&
                      !IsFolder(m_job.Destination + bin.name))) &&
        MakeBin(m_job.Destination, bin.name))
        m_recorder.BinMade(bin.name);
    if (!facts.transfer)
        return true;

    const bool isFile = facts.attributes.kind == EntryKind::File;
    const std::int64_t size = isFile ? facts.attributes.size : 0;
    std::int64_t arrived = 0; // bytes of this file counted as they were copied
    // A stop that came before this item lets a small one go through whole, as between two
    // items; a large one, or any item during which the stop comes, is abandoned at once.
    transfer::CopyWatch watch;
    watch.stop = &m_state.StopRequested;
    watch.graceBytes = m_state.StopRequested ? kStopGraceBytes : 0;
    if (isFile) {
        watch.copied = [&](std::int64_t bytes) {
            if (arrived + bytes > size)
                bytes = size - arrived; // a file that grew meanwhile: only its counted size
            arrived += bytes;
            AddBytes(bytes);
            if (size > 0)
                m_view.SetItemFraction(static_cast<double>(arrived) / static_cast<double>(size));
        };
    }
    const transfer::CopyWatchScope scope(std::move(watch));
    const TransferResult result = Transfer(source, sourceDir, entry.name, facts, bin.name, scope);
    if (result == TransferResult::Abandoned || result == TransferResult::Failed) {
        AddBytes(-arrived);
        m_view.SetItemFraction(0);
        return result != TransferResult::Abandoned;
    }
    AddBytes(size - arrived); // a rename or a clone moves no bytes one by one
    m_view.SetItemFraction(0);
    return true;
}

void SieveRun::AddBytes(std::int64_t size)
{
    const std::int64_t total = m_state.BytesProcessed;
    if (size > 0 && size <= std::numeric_limits<std::int64_t>::max() - total)
        m_state.BytesProcessed = total + size;
    else if (size < 0 && -size <= total)
        m_state.BytesProcessed = total + size;
}

void SieveRun::FlushBatch()
{
    const auto failures = m_batch.Flush();
    m_recorder.BatchFlushed(failures);
    LogFailures(failures);
}

void SieveRun::SettleCopies()
{
    const auto failures = m_batch.Settle();
    m_recorder.ItemsFailed(failures);
    LogFailures(failures);
}

void SieveRun::LogFailures(const std::vector<TransferBatch::Failure>& failures)
{
    for (const auto& failure : failures) {
        // Counted when its copy was staged; it did not arrive after all.
        const std::int64_t total = m_state.BytesProcessed;
        if (failure.size > 0 && failure.size <= total)
            m_state.BytesProcessed = total - failure.size;
        const std::string name = failure.source.substr(failure.source.find_last_of('/') + 1);
        if (failure.folder) {
            Fail("ShellCopy Error copying directory " + name + ".");
            continue;
        }
        Fail(std::string(failure.move ? "MoveFile" : "CopyFile") + " Error (" + ApiErrorText(failure.error) + ") on " +
             name);
    }
}

// Renames on one file system, emptied sources and folders need the disk too.
void SieveRun::SyncEverything()
{
    std::vector<std::string> written{m_job.Destination};
    if (m_job.MoveItems)
        written.insert(written.end(), m_job.Sources.begin(), m_job.Sources.end());
    const auto [error, directory] = m_batch.SyncAll(written);
    if (error != 0)
        Fail("Flush Error (" + ApiErrorText(std::to_string(error)) + ") on " + directory);
}

SieveRun::TransferResult SieveRun::Transfer(const std::string& source, int sourceDir, const std::string& name,
                                            const ItemFacts& facts, const std::string& bin,
                                            const transfer::CopyWatchScope& watch)
{
    const bool isDirectory = facts.isDirectory;
    const std::string from = source + name;
    const std::string to = m_job.Destination + bin + "/" + name;
    // An unsafe bin name is refused like a name the file system refuses: the item fails.
    const bool safe = IsSafeBinName(bin);
    const std::string refused = std::to_string(EINVAL);

    if (isDirectory) {
        std::vector<std::string> mountPoints;
        const std::int64_t record = safe ? m_recorder.BeginFolder(from, to, m_job.MoveItems, bin) : 0;
        m_batch.BeginFolder(from);
        const bool done = safe && ShellCopy(from, to, m_job.MoveItems ? kShellMove : kShellCopy, &mountPoints,
                                            m_recorder.Merging(), &m_batch);
        const bool told = m_batch.EndFolder(!done); // by a flush amid the folder
        m_recorder.EndFolder(record, to, done, m_batch);
        for (const auto& inside : mountPoints)
            Log("Mount point inside " + name + " (" + inside + ")" +
                (m_job.MoveItems ? ": the folder stays in its source." : " copied as an empty folder."));
        if (done) {
            ++m_outcome.directoriesProcessed;
            return TransferResult::Taken;
        }
        // Stopped amid a merge whose first parts wait in the batch: those go on, and the folder
        // is not whole in its source any more.
        if (watch.Cancelled() && !m_batch.FolderJoined())
            return Abandon(name);
        ++m_outcome.directoriesProcessed;
        if (!told)
            Fail("ShellCopy Error copying directory " + name + ".");
        return TransferResult::Failed;
    }
    std::string result;
    bool foundInPlace = false; // an identical file stood there: counted as copied
    if (!safe)
        result = refused;
    else if (!facts.read || sourceDir < 0) // not looked at, or no descriptor: by path
        result = m_job.MoveItems ? m_recorder.MoveFile(from, to, facts.attributes, m_batch)
                                 : m_recorder.CopyFile(from, to, bin, m_batch, foundInPlace);
    else
        result = TransferFile(source, sourceDir, name, facts.status, bin, foundInPlace);
    if (!result.empty() && watch.Cancelled())
        return Abandon(name);
    ++m_outcome.filesProcessed;
    if (!result.empty()) {
        Fail(std::string(m_job.MoveItems ? "MoveFile" : "CopyFile") + " Error (" + ApiErrorText(result) + ") on " +
             name);
        return TransferResult::Failed;
    }
    return TransferResult::Taken;
}

// Copies are named when their batch is flushed; across file systems, a moved source goes with
// its batch.
std::string SieveRun::TransferFileOnce(const std::string& source, int sourceDir, const std::string& name,
                                       const struct stat& status, const std::string& bin, bool& foundInPlace)
{
    const transfer::Place from{sourceDir, ".", name};
    const transfer::Place to = m_destination.Ok() ? transfer::Place{m_destination.fd, bin, name}
                                                  : transfer::Place{AT_FDCWD, m_job.Destination + bin, name};
    const std::string fromPath = source + name; // the journal's names
    const std::string toPath = m_job.Destination + bin + "/" + name;
    return m_job.MoveItems ? m_recorder.MoveFile(from, to, status, fromPath, toPath, m_batch)
                           : m_recorder.CopyFile(from, to, status, fromPath, toPath, bin, m_batch, foundInPlace);
}

std::string SieveRun::TransferFile(const std::string& source, int sourceDir, const std::string& name,
                                   const struct stat& status, const std::string& bin, bool& foundInPlace)
{
    const std::string result = TransferFileOnce(source, sourceDir, name, status, bin, foundInPlace);
    if (result != std::to_string(ENOENT) || m_job.DirectoryMode != DirectoryMode::ByDate ||
        IsFolder(m_job.Destination + bin))
        return result;
    if (MakeBin(m_job.Destination, bin))
        m_recorder.BinMade(bin);
    return TransferFileOnce(source, sourceDir, name, status, bin, foundInPlace);
}

bool SieveRun::RemakeDateBin(const std::string& folder)
{
    // folder is the bin's name relative to the open destination, or its path without one.
    const std::string bin = m_destination.Ok() ? folder : folder.substr(m_job.Destination.size());
    if (IsFolder(m_job.Destination + bin) || !MakeBin(m_job.Destination, bin))
        return false;
    m_recorder.BinMade(bin);
    return true;
}

SieveRun::TransferResult SieveRun::Abandon(const std::string& name)
{
    Log("Stopped during " + name + ": it stays whole in its source.");
    return TransferResult::Abandoned;
}

void SieveRun::WriteEndLines()
{
    LogLine(m_view, "Sieving process finished.");
    m_view.RunStatisticsTimersOnce();
    m_view.StopStatisticsTimers();
    m_view.SetBusyPointer(false);
    if (m_job.DirectoryMode != DirectoryMode::ByDate) {
        LogLine(m_view, "Deleting empty directories.");
        const std::int32_t removed = DeleteEmptyDirectories(m_job.Destination, m_cache, m_view);
        if (removed > 0)
            m_batch.SyncAll({m_job.Destination});
        LogLine(m_view, CleanupCountLine(removed));
    }
    LogLine(m_view, "Files processed: " + std::to_string(m_outcome.filesProcessed));
    LogLine(m_view, "Directories processed: " + std::to_string(m_outcome.directoriesProcessed));
    LogLine(m_view, "Operation complete.", false);
    // A stop asked for during the last item still ends as aborted.
    m_outcome.stopped = m_outcome.stopped || m_state.StopRequested;
}

void SieveRun::Fail(const std::string& message)
{
    SettleCopies();
    m_outcome.anyFailed = true;
    ++m_state.ItemsFailed;
    LogLine(m_view, message);
}

void SieveRun::Log(const std::string& line)
{
    SettleCopies();
    LogLine(m_view, line);
}

} // namespace karvel
