#include "core/engine/SieveRun.h"

#include "core/engine/BinCache.h"
#include "core/engine/BinFolders.h"
#include "core/engine/BinRules.h"
#include "core/engine/Companions.h"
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
#include <unordered_map>

namespace karvel {
namespace {

// One run per object: the cache and the counters are the run's own.
class SieveRun final
{
public:
    SieveRun(KeptRunLog& view, RunState& state);

    RunOutcome Run(const SieveJob& job);

    // The run taken batch by batch, as SieveSession offers it.
    void Begin(const SieveJob& job, const SessionStart& start);
    std::vector<ItemResult> SieveBatch(std::size_t source, const std::vector<DirEntry>& entries);
    RunOutcome End();
    void Log(const std::string& line);
    const RunFolders& Folders() const { return m_folders; }
    const SieveJob& Job() const { return m_job; }
    bool Stopped() const { return m_outcome.stopped; }

private:
    void OpenRunFolders();
    // A bin this run made: on record, and the only kind its end may remove.
    void BinMade(const std::string& name);
    void WriteStartLines();
    // openError: why the source could not be opened, when folder is null.
    void SieveSource(const std::string& source, const transfer::HeldFolderPtr& folder, int openError);
    // One item, with its count and progress around it.
    void SieveItem(const std::string& source, const transfer::HeldFolderPtr& folder, const DirEntry& entry);
    // The item's bin, made where needed, and the item's transfer into it. False when a stop
    // abandoned the item half way.
    bool PlaceItem(const std::string& source, const transfer::HeldFolderPtr& folder, const DirEntry& entry);
    // After each item between two stops: false when the run ends before the next.
    bool AfterItem();
    void AddBytes(std::int64_t size);
    // The path of an item named in a source the run holds open, as the journal names it.
    std::string SourcePathOf(const transfer::Place& from) const;
    void FlushBatch();
    // Logs the copies that failed on the second worker, before any later item's line.
    void SettleCopies();
    void LogFailures(const std::vector<TransferBatch::Failure>& failures);
    void SyncEverything();
    enum class TransferResult
    {
        Taken,
        Failed,
        Left,     // the user chose to leave it where its name is taken
        Abandoned // stopped half way: nothing of it in its bin, all of it in its source
    };
    // The item from its source's folder into the bin's, both held open.
    struct Ends
    {
        transfer::Place from;
        transfer::Place to;
        std::string fromPath; // as the journal and the log name them
        std::string toPath;
    };
    TransferResult Transfer(Ends& ends, const ItemFacts& facts, const std::string& bin,
                            const transfer::CopyWatchScope& watch);
    TransferResult TransferFolder(const Ends& ends, const std::string& bin, const transfer::CopyWatchScope& watch);
    // A file into its bin, through the batch; a bin gone since it was opened is made again,
    // and a name an earlier item holds in the batch is decided once that is flushed.
    using Placed = journal::RunRecorder::Placed;
    Placed TransferFile(Ends& ends, const struct stat& status, const std::string& bin);
    Placed TransferFileOnce(const Ends& ends, const struct stat& status, const std::string& bin);
    // Said of an item that took a free name, or that stays in its source by the user's choice.
    void TellKeptAs(const std::string& name, const std::string& bin, const std::string& keptAs);
    TransferResult Left(const std::string& name, const std::string& why);
    TransferResult Abandon(const std::string& name);
    // The bin made again after it was found gone: its new folder, or nullptr.
    transfer::HeldFolderPtr RemakeBin(const transfer::HeldFolderPtr& gone);
    // A bin the run may not use: the item's failure in words.
    static std::string BinRefusal(int error, const std::string& bin);
    // Letter bins are all in the cache; date bins only in the run's own list.
    const BinCache& MadeBins() const { return m_job.DirectoryMode == DirectoryMode::ByDate ? m_madeBins : m_cache; }
    void WriteEndLines();
    void Fail(const std::string& message);
    // A folder that failed, with why when that is known.
    void FailFolder(const std::string& name, const std::string& why);

    KeptRunLog& m_view;
    RunState& m_state;
    SieveJob m_job;
    BinCache m_cache;
    std::optional<BinNamer> m_namer;
    BinCache m_madeBins;                     // the bins this run named new (date bins are only here)
    BinCache m_binsMade;                     // the bins this run made in the destination
    std::optional<DestinationPlace> m_place; // as seen from the source being sieved
    Companions m_companions;                 // of the source being sieved
    TransferBatch m_batch;
    journal::RunRecorder m_recorder;
    RunFolders m_folders;             // the job's folders, opened once as given
    std::optional<BinFolders> m_bins; // under the destination's descriptor
    int m_destinationError = 0;       // of opening the destination, when it could not be
    std::vector<int> m_sourceErrors;  // the same per source
    RunOutcome m_outcome;
    std::int32_t m_itemCount = 0;
    bool m_stopHeard = false;                          // after an item; the next one, if any, is not begun
    bool m_binsWhenNeeded = false;                     // letter bins made by their first item, not all at the start
    bool m_watch = false;                              // a run that goes on taking items as they arrive
    ItemResult m_itemResult = ItemResult::Passed;      // of the item just placed
    std::vector<ItemResult>* m_batchResults = nullptr; // of the batch being taken, by source path
    std::unordered_map<std::string, std::size_t> m_batchIndex;
};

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

namespace {

std::int32_t CountSourceItems(const std::vector<transfer::HeldFolderPtr>& sources)
{
    std::int32_t total = 0;
    for (const auto& source : sources)
        total += source ? CountEntries(source->fd.fd).count : 0;
    return total;
}

} // namespace

RunOutcome RunSieve(RunView& view, RunState& state, const SieveJob& job)
{
    KeptRunLog log(view);
    return SieveRun(log, state).Run(job);
}

struct SieveSession::Parts
{
    Parts(RunView& view, RunState& state) : log(view), run(log, state) {}
    KeptRunLog log;
    SieveRun run;
};

SieveSession::SieveSession(RunView& view, RunState& state) : m_parts(std::make_unique<Parts>(view, state)) {}
SieveSession::~SieveSession() = default;

void SieveSession::Begin(const SieveJob& job, const SessionStart& start)
{
    m_parts->run.Begin(job, start);
}

std::vector<ItemResult> SieveSession::Sieve(std::size_t source, const std::vector<DirEntry>& entries)
{
    return m_parts->run.SieveBatch(source, entries);
}

void SieveSession::Log(const std::string& line)
{
    m_parts->run.Log(line);
}

RunOutcome SieveSession::End()
{
    return m_parts->run.End();
}

const RunFolders& SieveSession::Folders() const
{
    return m_parts->run.Folders();
}

const SieveJob& SieveSession::Job() const
{
    return m_parts->run.Job();
}

bool SieveSession::Stopped() const
{
    return m_parts->run.Stopped();
}

SieveRun::SieveRun(KeptRunLog& view, RunState& state) : m_view(view), m_state(state), m_recorder(view) {}

RunOutcome SieveRun::Run(const SieveJob& job)
{
    Begin(job, {});
    for (std::size_t i = 0; i < m_job.Sources.size(); ++i) {
        SieveSource(m_job.Sources[i], m_folders.sources[i], m_sourceErrors[i]);
        if (m_outcome.stopped)
            break;
    }
    return End();
}

void SieveRun::Begin(const SieveJob& job, const SessionStart& start)
{
    m_state.StartTimeMs = SteadyNowMilliseconds();
    m_state.ItemsProcessed = 0;
    m_state.BytesProcessed = 0;
    m_state.ItemsFailed = 0;

    m_job = job;
    m_binsWhenNeeded = start.binsWhenNeeded;
    m_watch = start.watch;
    AddBackslash(m_job.Destination);
    for (auto& source : m_job.Sources)
        AddBackslash(source);
    m_namer.emplace(m_job, m_cache);
    OpenRunFolders();
    if (start.earlierCopy) {
        m_recorder.SetEarlierCopy(
            [this, earlier = start.earlierCopy](const transfer::Place& from, const struct stat& there) {
                for (std::size_t i = 0; i < m_folders.sources.size(); ++i)
                    if (m_folders.sources[i] && m_folders.sources[i] == from.held)
                        return earlier(i, from.name, there);
                return false;
            });
    }

    WriteStartLines();
    // What a cut left under our hidden names is never an item, and goes now.
    if (m_folders.destination)
        transfer::RemoveLeftoversInBins(m_folders.destination->fd.fd);
    // A bin taken away while its renames waited for the journal is made again then.
    m_batch.SetFlushDue([this] { FlushBatch(); }); // a folder too large for one batch
    m_batch.SetRemakeFolder([this](const transfer::HeldFolderPtr& gone) { return RemakeBin(gone); });
    m_batch.SetNameTakenAtFlush([this](const transfer::Place& from, const transfer::Place& to, bool move,
                                       const struct stat* staged, std::int64_t tag) {
        const std::string bin = m_bins->NameOf(to.held.get());
        return m_recorder.Retake(from, to, SourcePathOf(from), m_job.Destination + bin + "/" + to.name, bin, move,
                                 staged, tag);
    });
}

RunOutcome SieveRun::End()
{
    FlushBatch();
    m_recorder.Finish();
    m_outcome.journalId = m_recorder.JournalId();
    SyncEverything(); // "finished" means on the disk
    WriteEndLines();
    PauseForTest("ended");
    return m_outcome;
}

std::vector<ItemResult> SieveRun::SieveBatch(std::size_t source, const std::vector<DirEntry>& entries)
{
    std::vector<ItemResult> results(entries.size(), ItemResult::Passed);
    if (source >= m_job.Sources.size() || m_outcome.stopped)
        return results;
    const transfer::HeldFolderPtr& folder = m_folders.sources[source];
    if (!folder || !m_folders.destination) {
        SieveSource(m_job.Sources[source], folder, m_sourceErrors[source]);
        std::fill(results.begin(), results.end(), ItemResult::Failed);
        return results;
    }
    m_batchIndex.clear();
    for (std::size_t i = 0; i < entries.size(); ++i)
        m_batchIndex.emplace(m_job.Sources[source] + entries[i].name, i);
    m_batchResults = &results;
    m_bins->CloseRemoved(); // a bin removed since the last batch is made again
    m_place.emplace(folder->fd.fd, m_folders.destination->fd.fd);
    // Pictures and their companions that arrived together go together.
    m_companions = Companions();
    if (m_job.UseDateTaken && m_job.DirectoryMode == DirectoryMode::ByDate) {
        for (const auto& entry : entries)
            m_companions.Add(entry);
        m_companions.EndOfListing();
    }
    const auto listing = [&](const EntryVisit& visit) {
        for (const auto& entry : entries) {
            if (!visit(entry))
                break;
        }
        return 0;
    };
    VisitInPictureOrder(m_companions, listing, [&](const DirEntry& entry) {
        if (m_stopHeard) {
            m_outcome.stopped = true;
            return false;
        }
        m_itemResult = ItemResult::Passed;
        SieveItem(m_job.Sources[source], folder, entry);
        if (const auto at = m_batchIndex.find(m_job.Sources[source] + entry.name); at != m_batchIndex.end())
            results[at->second] = m_itemResult;
        return AfterItem();
    });
    // Each batch whole on the disk before the next: a watch may be cut at any time.
    FlushBatch();
    m_recorder.Finish();
    SyncEverything();
    if (m_watch)
        m_recorder.ForgetClaims(); // the next batch decides by what stands in the bins
    m_batchResults = nullptr;
    m_batchIndex.clear();
    return results;
}

void SieveRun::OpenRunFolders()
{
    const auto open = [](const std::string& path, int& error) -> transfer::HeldFolderPtr {
        const int fd = transfer::OpenGivenFolder(path);
        error = fd < 0 ? errno : 0;
        return fd < 0 ? nullptr : transfer::HoldFolder(fd, error);
    };
    m_folders.destination = open(m_job.Destination, m_destinationError);
    m_sourceErrors.assign(m_job.Sources.size(), 0);
    for (std::size_t i = 0; i < m_job.Sources.size(); ++i)
        m_folders.sources.push_back(open(m_job.Sources[i], m_sourceErrors[i]));
    m_bins.emplace(m_folders.destination);
}

void SieveRun::BinMade(const std::string& name)
{
    m_binsMade.Add(name);
    m_recorder.BinMade(name);
}

void SieveRun::WriteStartLines()
{
    LogLine(m_view, VersionLine());
    LogLine(m_view, m_job.EnhancedFileIO ? "Running on Linux. Enhanced file I/O enabled."
                                         : "Running on Linux. Enhanced file I/O disabled.");
    LogLine(m_view, "Counting files and directories.");
    m_view.ShowCurrentFileText("Counting files and directories...");
    m_state.ItemsTotal = CountSourceItems(m_folders.sources);
    PauseForTest("counted");
    m_recorder.Start(m_job, m_batch, m_folders, m_watch); // the journal before anything is made
    m_view.KeepBeside(m_recorder.JournalId());

    if (m_job.DirectoryMode != DirectoryMode::ByDate && m_binsWhenNeeded) {
        m_namer->NameLetterBins();
        LogLine(m_view, "Destination directories will be created as items need them.");
    } else if (m_job.DirectoryMode != DirectoryMode::ByDate) {
        LogLine(m_view, "Creating destination directories.");
        for (const auto& made : CreateLetterBins(m_job, m_cache, *m_bins))
            BinMade(made);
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

void SieveRun::SieveSource(const std::string& source, const transfer::HeldFolderPtr& folder, int openError)
{
    if (!folder || !m_folders.destination) {
        const int error = !folder ? openError : m_destinationError;
        Fail("ListDirectory Error (" + ApiErrorText(error) + ") on " + (!folder ? source : m_job.Destination));
        return;
    }
    m_place.emplace(folder->fd.fd, m_folders.destination->fd.fd);
    // The source's items are named relative to it, also by the flushes of later batches: their
    // places hold its descriptor.
    m_companions = Companions::ForSource(m_job, folder->fd.fd);
    const int error = ForEachInPictureOrder(folder->fd.fd, m_companions, [&](const DirEntry& entry) {
        if (m_stopHeard) { // an item is left: the stop ends the run before it
            m_outcome.stopped = true;
            return false;
        }
        SieveItem(source, folder, entry);
        return AfterItem();
    });
    if (error != 0)
        Fail("ListDirectory Error (" + ApiErrorText(error) + ") on " + source);
}

bool SieveRun::AfterItem()
{
    if (m_batch.Due())
        FlushBatch();
    if (m_outcome.stopped)
        return false;
    // Heard after each item; it stops the run only when another item is left.
    m_stopHeard = m_state.StopRequested;
    if (!m_stopHeard)
        m_view.PumpEvents();
    return true;
}

void SieveRun::SieveItem(const std::string& source, const transfer::HeldFolderPtr& folder, const DirEntry& entry)
{
    m_state.SetCurrentItem(entry.name);
    if (!PlaceItem(source, folder, entry))
        return; // abandoned by a stop: not taken
    ++m_itemCount;
    m_state.ItemsProcessed = m_itemCount;
    m_view.SetProgressValue(m_view.ProgressValue() + 1);
}

bool SieveRun::PlaceItem(const std::string& source, const transfer::HeldFolderPtr& folder, const DirEntry& entry)
{
    const int sourceDir = folder->fd.fd;
    const ItemFacts facts = ReadGroupedFacts(m_job, sourceDir, source, entry, m_companions);
    if (facts.error != 0) {
        m_itemResult = ItemResult::Failed;
        Fail("GetAttributes Error (" + ApiErrorText(facts.error) + ") on " + entry.name);
        return true;
    }
    if (facts.isDirectory && IsBinOrHoldsBins(*m_place, m_job, *m_namer, MadeBins(), sourceDir, entry.name))
        return true;
    // In the letter modes an item left where it is still names (and makes) its bin: the tree,
    // and so the cleanup's count, does not depend on the kinds taken. Bins made when needed
    // are made for items that go into them only.
    if (!facts.transfer && (m_job.DirectoryMode == DirectoryMode::ByDate || m_binsWhenNeeded))
        return true;
    const BinChoice bin = m_namer->BinFor(entry.name, facts);
    if (bin.make)
        m_madeBins.Add(bin.name);
    // The bin is opened (made where needed) before anything of the item moves; a bin gone since
    // the run made or found it is made again.
    const BinFolders::Opened opened =
        m_bins->Open(bin.name, bin.make || m_job.DirectoryMode == DirectoryMode::ByDate || m_binsWhenNeeded);
    if (opened.made)
        BinMade(bin.name);
    if (!facts.transfer)
        return true;
    const bool isFile = !facts.isDirectory;
    if (!opened.folder) {
        m_itemResult = ItemResult::Failed;
        const std::string why = BinRefusal(opened.error, bin.name);
        if (isFile) {
            ++m_outcome.filesProcessed;
            Fail(std::string(m_job.MoveItems ? "MoveFile" : "CopyFile") + " Error (" + why + ") on " + entry.name);
        } else {
            ++m_outcome.directoriesProcessed;
            FailFolder(entry.name, opened.error > 0 ? why : std::string());
        }
        return true;
    }
    const std::int64_t size = facts.attributes.kind == EntryKind::File ? facts.attributes.size : 0;
    std::int64_t arrived = 0; // bytes of this file counted as they were copied
    // A stop that came before this item lets a small one go through whole, as between two
    // items; a large one, or any item during which the stop comes, is abandoned at once.
    transfer::CopyWatch watch;
    watch.stop = &m_state.StopRequested;
    watch.graceBytes = m_state.StopRequested ? kStopGraceBytes : 0;
    if (size > 0) {
        watch.copied = [&](std::int64_t bytes) {
            if (arrived + bytes > size)
                bytes = size - arrived; // a file that grew meanwhile: only its counted size
            arrived += bytes;
            AddBytes(bytes);
            m_view.SetItemFraction(static_cast<double>(arrived) / static_cast<double>(size));
        };
    }
    const transfer::CopyWatchScope scope(std::move(watch));
    const std::string nameInBin = m_companions.NameInBin(entry.name); // a companion takes its picture's stem
    Ends ends{{sourceDir, ".", entry.name, folder},
              {opened.folder->fd.fd, ".", nameInBin, opened.folder},
              source + entry.name,
              m_job.Destination + bin.name + "/" + nameInBin};
    const TransferResult result = Transfer(ends, facts, bin.name, scope);
    m_itemResult = result == TransferResult::Taken    ? ItemResult::Taken
                   : result == TransferResult::Left   ? ItemResult::Left
                   : result == TransferResult::Failed ? ItemResult::Failed
                                                      : ItemResult::Abandoned;
    m_outcome.stopped = m_outcome.stopped || scope.Cancelled(); // the stop cut this item short
    if (result != TransferResult::Taken) {
        AddBytes(-arrived);
        m_view.SetItemFraction(0);
        return result != TransferResult::Abandoned;
    }
    AddBytes(size - arrived); // a rename or a clone moves no bytes one by one
    m_view.SetItemFraction(0);
    return true;
}

std::string SieveRun::BinRefusal(int error, const std::string& bin)
{
    switch (error) {
    case ELOOP:
        return "the bin " + bin + " is a link: nothing goes through it";
    case ESTALE:
        return "the bin " + bin + " was replaced by another folder during the run";
    default:
        return ApiErrorText(error); // a file on its name, or a name no bin may have
    }
}

void SieveRun::FailFolder(const std::string& name, const std::string& why)
{
    Fail("ShellCopy Error copying directory " + name + (why.empty() ? "." : " (" + why + ")."));
}

std::string SieveRun::SourcePathOf(const transfer::Place& from) const
{
    for (std::size_t i = 0; i < m_folders.sources.size(); ++i)
        if (m_folders.sources[i] && m_folders.sources[i] == from.held)
            return m_job.Sources[i] + from.name;
    return from.name;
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
        if (m_batchResults) {
            if (const auto at = m_batchIndex.find(failure.source); at != m_batchIndex.end())
                (*m_batchResults)[at->second] = failure.left ? ItemResult::Left : ItemResult::Failed;
        }
        if (failure.left) { // said when it was decided
            ++m_outcome.itemsLeft;
            --m_outcome.filesProcessed;
            continue;
        }
        if (failure.folder) {
            FailFolder(name, failure.error > 0 ? ApiErrorText(failure.error) : std::string());
            continue;
        }
        Fail(std::string(failure.move ? "MoveFile" : "CopyFile") + " Error (" + ApiErrorText(failure.error) + ") on " +
             name);
    }
}

// Renames on one file system, emptied sources and folders need the disk too.
void SieveRun::SyncEverything()
{
    std::vector<transfer::HeldFolderPtr> written{m_folders.destination};
    if (m_job.MoveItems)
        written.insert(written.end(), m_folders.sources.begin(), m_folders.sources.end());
    const auto [error, directory] = m_batch.SyncAll(written);
    if (error != 0)
        Fail("Flush Error (" + ApiErrorText(error) + ") on " + directory);
}

SieveRun::TransferResult SieveRun::Transfer(Ends& ends, const ItemFacts& facts, const std::string& bin,
                                            const transfer::CopyWatchScope& watch)
{
    if (facts.isDirectory)
        return TransferFolder(ends, bin, watch);
    if (m_companions.LeftWithPicture(ends.from.name)) // the picture it belongs to stayed: so does it
        return Left(ends.from.name, "its picture stayed in its source");
    const Placed placed = TransferFile(ends, facts.status, bin); // found in place: counted as copied
    const int error = placed.error;
    const std::string& name = ends.from.name;
    if (error != 0 && watch.Cancelled())
        return Abandon(name);
    if (placed.left) {
        m_companions.PictureLeft(name);
        return Left(name, bin + " holds another item of that name");
    }
    ++m_outcome.filesProcessed;
    if (!placed.keptAs.empty())
        TellKeptAs(name, bin, placed.keptAs);
    if (error == 0) // its companions take the name it took
        m_companions.PicturePlaced(name, placed.keptAs.empty() ? ends.to.name : placed.keptAs);
    if (error != 0) {
        Fail(std::string(m_job.MoveItems ? "MoveFile" : "CopyFile") + " Error (" + ApiErrorText(error) + ") on " +
             name);
        return TransferResult::Failed;
    }
    return TransferResult::Taken;
}

SieveRun::TransferResult SieveRun::TransferFolder(const Ends& ends, const std::string& bin,
                                                  const transfer::CopyWatchScope& watch)
{
    const std::string& name = ends.from.name;
    transfer::Place to = ends.to;
    std::string toPath = ends.toPath;
    Placed placed = m_recorder.PlaceFolder(ends.from, to, toPath, m_job.MoveItems, bin);
    if (placed.settle) { // a folder of its name waits in the batch: merged into once named
        FlushBatch();
        to = ends.to;
        toPath = ends.toPath;
        placed = m_recorder.PlaceFolder(ends.from, to, toPath, m_job.MoveItems, bin);
    }
    if (placed.left)
        return Left(name, bin + " holds another item of that name");
    if (placed.error != 0 || placed.settle) {
        ++m_outcome.directoriesProcessed;
        FailFolder(name, ApiErrorText(placed.error != 0 ? placed.error : EEXIST));
        return TransferResult::Failed;
    }
    if (!placed.keptAs.empty())
        TellKeptAs(name, bin, placed.keptAs);
    std::vector<std::string> mountPoints;
    const std::int64_t record = m_recorder.BeginFolder(ends.from, to, ends.fromPath, toPath, m_job.MoveItems, bin);
    m_batch.BeginFolder(ends.fromPath, record);
    int error = m_recorder.PutAsideForFolder(to, m_batch);
    const bool done = error == 0 && ShellCopy(ends.from, to, m_job.MoveItems ? kShellMove : kShellCopy, &mountPoints,
                                              m_recorder.Merging(), &m_batch, &error);
    const bool told = m_batch.EndFolder(!done); // by a flush amid the folder
    m_recorder.EndFolder(record, to, toPath, done, m_batch);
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
        FailFolder(name, error > 0 ? ApiErrorText(error) : std::string());
    return TransferResult::Failed;
}

// Copies are named when their batch is flushed; across file systems, a moved source goes with
// its batch.
SieveRun::Placed SieveRun::TransferFileOnce(const Ends& ends, const struct stat& status, const std::string& bin)
{
    const auto once = [&] {
        return m_job.MoveItems
                   ? m_recorder.MoveFile(ends.from, ends.to, status, ends.fromPath, ends.toPath, bin, m_batch)
                   : m_recorder.CopyFile(ends.from, ends.to, status, ends.fromPath, ends.toPath, bin, m_batch);
    };
    Placed placed = once();
    if (!placed.settle)
        return placed;
    FlushBatch(); // the earlier item of its name on the disk: decided against it there
    placed = once();
    if (placed.settle)
        placed.error = EEXIST;
    return placed;
}

SieveRun::Placed SieveRun::TransferFile(Ends& ends, const struct stat& status, const std::string& bin)
{
    const Placed placed = TransferFileOnce(ends, status, bin);
    const bool binGone =
        placed.error == ENOENT || (placed.error != 0 && ends.to.held && transfer::FolderRemoved(*ends.to.held));
    if (!binGone)
        return placed;
    transfer::HeldFolderPtr again = RemakeBin(ends.to.held);
    if (!again)
        return placed;
    ends.to = {again->fd.fd, ".", ends.to.name, again};
    return TransferFileOnce(ends, status, bin);
}

void SieveRun::TellKeptAs(const std::string& name, const std::string& bin, const std::string& keptAs)
{
    Log(bin + " holds another " + name + ": this one goes in as " + keptAs + ".");
}

SieveRun::TransferResult SieveRun::Left(const std::string& name, const std::string& why)
{
    ++m_outcome.itemsLeft;
    Log(name + " stays in its source: " + why + ".");
    return TransferResult::Left;
}

transfer::HeldFolderPtr SieveRun::RemakeBin(const transfer::HeldFolderPtr& gone)
{
    const BinFolders::Opened opened = m_bins->Remake(gone);
    if (opened.made)
        BinMade(m_bins->NameOf(opened.folder.get()));
    return opened.folder;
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
        const std::int32_t removed =
            m_folders.destination ? DeleteEmptyDirectories(m_folders.destination->fd.fd, m_binsMade, m_view) : 0;
        if (removed > 0)
            m_batch.SyncAll(std::vector<transfer::HeldFolderPtr>{m_folders.destination});
        LogLine(m_view, CleanupCountLine(removed));
    }
    LogLine(m_view, "Files processed: " + std::to_string(m_outcome.filesProcessed));
    LogLine(m_view, "Directories processed: " + std::to_string(m_outcome.directoriesProcessed));
    if (m_outcome.itemsLeft > 0)
        LogLine(m_view, "Left in their sources (the name was taken): " + std::to_string(m_outcome.itemsLeft));
    // The stop came once every item was taken (during the last flush, say): the run is whole.
    if (!m_outcome.stopped && m_state.StopRequested && !m_watch) // a watch ends only by a stop
        LogLine(m_view, "Stop came after the last item.");
    LogLine(m_view, "Operation complete.", false);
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
