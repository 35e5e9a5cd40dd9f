#include "core/engine/undo/UndoRun.h"

#include "core/engine/RunLog.h"
#include "core/engine/SteadyTime.h"
#include "core/engine/TransferBatch.h"
#include "core/engine/Transfers.h"
#include "core/engine/journal/KeptFiles.h"
#include "core/engine/journal/RunJournal.h"
#include "core/engine/transfer/Leftovers.h"
#include "core/engine/transfer/SameEntry.h"
#include "core/engine/undo/TreeCompare.h"
#include "core/system/TestPause.h"

#include <cerrno>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

namespace karvel {
namespace {

using journal::ItemOutcome;
using journal::ItemRecord;

// What the undo has done reaches its journal about once a second: a rerun inspects every item
// anyway, so these records only spare it work.
constexpr std::int64_t kUndoneSyncMs = 1000;

std::string LocalTimeText(std::int64_t time)
{
    const std::time_t seconds = static_cast<std::time_t>(time);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

bool Stat(const std::string& path, struct stat& st)
{
    return ::lstat(path.c_str(), &st) == 0;
}

std::string Parent(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

RunSummary SummaryOf(const journal::RunJournalContents& contents)
{
    RunSummary summary;
    summary.id = contents.id;
    summary.time = contents.header.time;
    summary.sources = contents.header.job.Sources;
    summary.destination = contents.header.job.Destination;
    summary.move = contents.header.job.MoveItems;
    summary.mode = contents.header.job.DirectoryMode;
    summary.itemsDone = contents.itemsDone;
    summary.undone = contents.undoFinished;
    return summary;
}

// One undo per object, like a run.
class Undo final
{
public:
    Undo(RunView& view, RunState& state, const UndoRequest& request) : m_view(view), m_state(state), m_request(request)
    {
    }

    UndoOutcome Run();

private:
    enum class Result
    {
        PutBack,
        AlreadyBack, // nothing left to do for it (back already, or stood there before the run)
        Left,
        Pending, // waits for the batch's flush
    };
    Result UndoItem(const ItemRecord& item, std::string& why);
    Result UndoMove(const ItemRecord& item, std::string& why);
    Result UndoCopy(const ItemRecord& item, std::string& why);
    Result UndoMergedCopy(const ItemRecord& item, std::string& why);
    bool UndoInside(const ItemRecord& item, const journal::InsideRecord& entry);
    Result RestoreReplaced(const ItemRecord& item, std::string& why);
    void Settle(const ItemRecord& item, Result result, const std::string& why);
    void FlushBatch();
    void SyncJournal();
    void RemoveBins();
    void WriteEndLines();

    RunView& m_view;
    RunState& m_state;
    UndoRequest m_request;
    UndoOutcome m_outcome;
    journal::RunJournalContents m_run;
    journal::JournalWriter m_writer;
    TransferBatch m_batch;
    std::unordered_map<std::string, const ItemRecord*> m_waiting; // bin path -> item, this batch
    std::int64_t m_lastSync = 0;
    std::unordered_set<std::string> m_sourceFolders;                 // seen to stand
    std::unordered_map<std::string, const ItemRecord*> m_replacedAt; // a name -> the record that kept its old file
};

UndoOutcome Undo::Run()
{
    m_state.StartTimeMs = SteadyNowMilliseconds();
    m_state.ItemsProcessed = 0;
    m_state.BytesProcessed = 0;
    m_state.ItemsFailed = 0;
    LogLine(m_view, VersionLine());
    const std::string folder = journal::JournalFolder();
    std::string id = m_request.runId;
    if (id.empty() && !folder.empty()) {
        const auto ids = journal::ListJournalIds(folder);
        if (!ids.empty())
            id = ids.front();
    }
    if (!id.empty() && id.find('/') == std::string::npos)
        m_run = journal::ReadRunJournal(folder, id);
    if (!m_run.readable) {
        LogLine(m_view, id.empty() ? "No run to undo." : "No run " + id + " to undo.", false);
        m_outcome.anyFailed = true;
        return m_outcome;
    }
    m_outcome.found = true;
    const SieveJob& job = m_run.header.job;
    LogLine(m_view, std::string(m_request.dryRun ? "Dry run: would undo" : "Undoing") + " run " + m_run.id + " of " +
                        LocalTimeText(m_run.header.time) + " (" + (job.MoveItems ? "moved" : "copied") + " into " +
                        job.Destination + ").");
    if (!m_request.dryRun) {
        m_lastSync = SteadyNowMilliseconds();
        if (const int error = m_writer.Append(folder, m_run.id))
            LogLine(m_view, "The run journal could not be written (" + ApiErrorText(error) +
                                "): what this undo does is not recorded.");
    }
    m_view.SetProgressValue(0);
    m_state.ItemsTotal = static_cast<std::int32_t>(m_run.items.size());
    m_view.SetProgressMax(m_state.ItemsTotal);
    m_view.StartStatisticsTimers();
    m_view.SetBusyPointer(true);

    // What a cut left staged under our hidden names (a folder not yet named, say) never took
    // an item's place: it goes, as a run's start would take it away.
    if (!m_request.dryRun)
        transfer::RemoveLeftoversInBins(m_run.header.job.Destination);
    for (const ItemRecord& item : m_run.items) {
        if (!item.failed && item.outcome == ItemOutcome::Replaced)
            m_replacedAt.emplace(item.to, &item);
    }
    // Last taken, first back; a name the run filled twice is settled by its last record. Every
    // item is looked at, also one an earlier undo recorded as back: a cut may have taken back
    // what that undo did after its record reached the disk.
    std::unordered_set<std::string> settled;
    for (auto it = m_run.items.rbegin(); it != m_run.items.rend(); ++it) {
        const ItemRecord& item = *it;
        m_state.SetCurrentItem(item.to.substr(item.to.find_last_of('/') + 1));
        // A merge that failed part way still put the rest there: a copy's is taken back by its
        // own entries, a move's is left and said so (what it moved is not told from what stood).
        const bool mergedCopy = item.outcome == ItemOutcome::Merged && !item.move;
        const bool taken = !item.failed || item.outcome == ItemOutcome::Merged;
        const bool last = taken && settled.insert(item.to).second;
        if (taken) {
            std::string why;
            Result result = Result::AlreadyBack;
            if (last || mergedCopy)
                result = UndoItem(item, why);
            else if (item.outcome == ItemOutcome::Replaced)
                result = RestoreReplaced(item, why); // its copy was replaced by a later one of the run
            Settle(item, result, why);
        }
        m_state.ItemsProcessed = m_state.ItemsProcessed + 1;
        m_view.SetProgressValue(m_view.ProgressValue() + 1);
        if (m_batch.Due())
            FlushBatch();
        if (m_state.StopRequested) {
            m_outcome.stopped = true;
            break;
        }
        m_view.PumpEvents();
    }
    FlushBatch();
    if (!m_outcome.stopped)
        RemoveBins();
    if (!m_request.dryRun) {
        std::vector<std::string> written{job.Destination};
        written.insert(written.end(), job.Sources.begin(), job.Sources.end());
        if (const auto [error, directory] = m_batch.SyncAll(written); error != 0) {
            LogLine(m_view, "Flush Error (" + ApiErrorText(error) + ") on " + directory);
            m_outcome.anyFailed = true;
        }
        if (!m_outcome.stopped && !m_outcome.anyFailed)
            m_writer.AddUndoFinished();
        SyncJournal();
    }
    WriteEndLines();
    PauseForTest("undo-ended");
    return m_outcome;
}

Undo::Result Undo::UndoItem(const ItemRecord& item, std::string& why)
{
    if (item.outcome == ItemOutcome::FoundInPlace)
        return Result::AlreadyBack; // it stood in the bin before the run
    if (item.outcome == ItemOutcome::Merged && !item.move)
        return UndoMergedCopy(item, why);
    if (item.outcome == ItemOutcome::Merged) {
        why = "it was put into a folder of that name that stood in the bin before the run";
        return Result::Left;
    }
    return item.move ? UndoMove(item, why) : UndoCopy(item, why);
}

Undo::Result Undo::UndoMove(const ItemRecord& item, std::string& why)
{
    struct stat to, from;
    const bool inBin = Stat(item.to, to);
    // The source is looked at only where needed: a file goes back by a rename that refuses a
    // name taken again, which tells the conflict by itself.
    std::optional<bool> inSource;
    const auto sourceStands = [&] {
        if (!inSource)
            inSource = Stat(item.from, from);
        return *inSource;
    };
    // A folder whole in both places (a move across file systems cut before its source went):
    // the bin's copy is the twin and goes; the source holds all of it.
    if (item.folder && inBin && sourceStands() && S_ISDIR(to.st_mode) && S_ISDIR(from.st_mode) &&
        undo::SameTrees(item.from, item.to)) {
        if (m_request.dryRun)
            return Result::PutBack;
        const int removed = undo::RemoveTree(item.to);
        why = "its copy in the bin could not be removed (" + ApiErrorText(removed) + ")";
        return removed == 0 ? Result::PutBack : Result::Left;
    }
    // A file moved back never replaces anything: the same size and time will do (a twin the
    // run found in the bin stands there under another inode).
    const bool sameFile = inBin && !item.folder && !S_ISDIR(to.st_mode) && item.identity.SameTimeAndSize(to);
    // A folder that crossed file systems is a new folder there, and a cut may have taken the
    // record of its new identity: on another device than its source, any folder will do.
    const bool movedFolder = inBin && item.folder && S_ISDIR(to.st_mode) &&
                             (!item.identityOfTarget || item.identity.device != static_cast<std::uint64_t>(to.st_dev));
    const bool ours = inBin && (movedFolder || item.identity.Matches(to) || sameFile);
    if (!ours) {
        // Still (or back) in its source: a move that did not happen, or whose failure record a
        // cut took away, or an undo done before.
        if (sourceStands() && (item.folder ? S_ISDIR(from.st_mode) && (!inBin || item.identity.Matches(from))
                                           : item.identity.Matches(from) || item.identity.SameTimeAndSize(from)))
            return Result::AlreadyBack;
        why = inBin ? "it changed since the run" : "it is no longer in the bin";
        return Result::Left;
    }
    const std::string sourceFolder = Parent(item.from);
    if (item.folder || m_request.dryRun) {
        if (sourceStands() && (item.folder || !transfer::HoldsSameEntry(transfer::Place::OfPath(item.to),
                                                                        transfer::Place::OfPath(item.from)))) {
            why = "its name is taken again in the source";
            return Result::Left;
        }
        if (m_sourceFolders.count(sourceFolder) == 0 && !Stat(sourceFolder, from)) {
            why = "its source folder is gone";
            return Result::Left;
        }
        m_sourceFolders.insert(sourceFolder);
        if (m_request.dryRun)
            return Result::PutBack;
        if (ShellCopy(item.to, item.from, kShellMove))
            return Result::PutBack;
        why = "it could not be moved back whole";
        return Result::Left;
    }
    // A rename on one file system; across, a copy put on the disk before the bin's goes. A twin
    // left by an undo cut short only lets the bin's copy go.
    const std::string error = m_batch.Move(item.to, item.from, item.identity.size);
    if (error.empty()) {
        m_state.BytesProcessed = m_state.BytesProcessed + item.identity.size;
        struct stat staged;
        if (!m_batch.LastStaged(staged))
            return Result::PutBack; // renamed
        m_waiting[transfer::Place::OfPath(item.to).Path()] = &item;
        return Result::Pending;
    }
    if (error == std::to_string(EEXIST))
        why = "its name is taken again in the source";
    else if (error == std::to_string(ENOENT) && !Stat(sourceFolder, from))
        why = "its source folder is gone";
    else
        why = ApiErrorText(error);
    return Result::Left;
}

Undo::Result Undo::UndoCopy(const ItemRecord& item, std::string& why)
{
    struct stat to;
    const bool inBin = Stat(item.to, to);
    // The file this name held before the run (kept by this record, or by an earlier one whose
    // copy a later one of the run replaced) stands there again: back already. No trash record
    // of it may stay behind.
    if (const auto replaced = m_replacedAt.find(item.to);
        replaced != m_replacedAt.end() && inBin && !item.identity.Matches(to)) {
        struct stat kept;
        const ItemRecord& keeper = *replaced->second;
        if (!Stat(keeper.keptAt, kept)) {
            if (!m_request.dryRun)
                journal::ReleaseKeptPlace({keeper.keptAt, keeper.keptInfo});
            return Result::AlreadyBack;
        }
    }
    if (inBin && !item.identity.Matches(to)) {
        why = "it changed since the run";
        return Result::Left;
    }
    if (inBin) {
        // The copy goes only while its source still holds the same: it may be the only one.
        const bool same = item.folder ? undo::SameTrees(item.from, item.to)
                                      : transfer::HoldsSameEntry(transfer::Place::OfPath(item.from),
                                                                 transfer::Place::OfPath(item.to));
        if (!same) {
            why = "its source is gone or changed since the run, so the copy may be the only one";
            return Result::Left;
        }
        if (m_request.dryRun)
            return Result::PutBack;
        const int removed = item.folder ? undo::RemoveTree(item.to) : (::unlink(item.to.c_str()) == 0 ? 0 : errno);
        if (removed != 0) {
            why = "its copy could not be removed (" + ApiErrorText(removed) + ")";
            return Result::Left;
        }
    }
    if (item.outcome == ItemOutcome::Replaced)
        return RestoreReplaced(item, why);
    return inBin ? Result::PutBack : Result::AlreadyBack;
}

// A copy merged into a folder that stood there: its own entries go, latest first (so a folder
// it made is empty by its turn), the old files it kept come back, and what stood there stays.
Undo::Result Undo::UndoMergedCopy(const ItemRecord& item, std::string& why)
{
    std::size_t left = 0;
    for (auto it = item.inside.rbegin(); it != item.inside.rend(); ++it)
        left += UndoInside(item, *it) ? 0 : 1;
    if (left == 0)
        return item.inside.empty() ? Result::AlreadyBack : Result::PutBack;
    why = std::to_string(left) + (left == 1 ? " entry" : " entries") + " inside could not be taken back";
    return Result::Left;
}

// One entry of a merged copy; false (with a log line) when it has to stay.
bool Undo::UndoInside(const ItemRecord& item, const journal::InsideRecord& entry)
{
    using Kind = journal::InsideRecord::Kind;
    const std::string to = item.to + "/" + entry.inside;
    const std::string from = item.from + "/" + entry.inside;
    struct stat st;
    const bool there = Stat(to, st);
    std::string why;
    if (entry.kind == Kind::FoundInPlace)
        return true; // stood there before the run
    if (entry.kind == Kind::FolderMade) {
        if (!there || m_request.dryRun || ::rmdir(to.c_str()) == 0)
            return true;
        why = "the folder the run made is not empty (" + ApiErrorText(errno) + ")";
    } else if (entry.kind == Kind::Replaced && !Stat(entry.keptAt, st)) {
        if (there && !m_request.dryRun)
            journal::ReleaseKeptPlace({entry.keptAt, entry.keptInfo}); // never moved (a cut), or back
        if (there)
            return true;
        why = "the older file it replaced is no longer in " + entry.keptAt;
    } else if (there && !transfer::HoldsSameEntry(transfer::Place::OfPath(from), transfer::Place::OfPath(to))) {
        why = "its copy or its source changed since the run, so the copy may be the only one";
    } else if (m_request.dryRun) {
        return true;
    } else if (there && ::unlink(to.c_str()) != 0) {
        why = "its copy could not be removed (" + ApiErrorText(errno) + ")";
    } else if (entry.kind == Kind::Replaced) {
        const int restored = journal::RestoreKept({entry.keptAt, entry.keptInfo}, transfer::Place::OfPath(to));
        if (restored == 0)
            return true;
        why = "the older file could not come back from " + entry.keptAt + " (" + ApiErrorText(restored) + ")";
    } else {
        return true;
    }
    LogLine(m_view, "Left " + entry.inside + " in " + item.to + ": " + why + ".");
    return false;
}

Undo::Result Undo::RestoreReplaced(const ItemRecord& item, std::string& why)
{
    struct stat st;
    if (!Stat(item.keptAt, st) && Stat(item.to, st))
        return Result::AlreadyBack;
    if (m_request.dryRun)
        return Result::PutBack;
    const int restored = journal::RestoreKept({item.keptAt, item.keptInfo}, transfer::Place::OfPath(item.to));
    if (restored == 0)
        return Result::PutBack;
    why = restored == ENOENT ? "the older file it replaced is no longer in " + item.keptAt
                             : "the older file it replaced could not come back from " + item.keptAt + " (" +
                                   ApiErrorText(restored) + ")";
    return Result::Left;
}

void Undo::Settle(const ItemRecord& item, Result result, const std::string& why)
{
    const std::string name = item.to.substr(item.to.find_last_of('/') + 1);
    switch (result) {
    case Result::Pending:
        return;
    case Result::Left:
        ++m_outcome.itemsLeft;
        m_outcome.anyFailed = true;
        ++m_state.ItemsFailed;
        LogLine(m_view, "Left " + name + " in " + Parent(item.to) + ": " + why + ".");
        return;
    case Result::PutBack:
        if (m_request.dryRun)
            LogLine(m_view, std::string(item.move ? "Would move back " : "Would remove the copy ") + name + " -> " +
                                (item.move ? Parent(item.from) : Parent(item.to)) +
                                (item.outcome == ItemOutcome::Replaced ? " (the older file comes back)"
                                 : item.outcome == ItemOutcome::Merged
                                     ? " (what it put into the folder that stood there; the older files come back)"
                                     : ""));
        [[fallthrough]];
    case Result::AlreadyBack:
        ++m_outcome.itemsPutBack;
        break;
    }
    PauseForTest("item-undone");
    if (!m_request.dryRun && m_writer.Ok() && m_run.undone.count(item.seq) == 0) {
        m_writer.AddUndone(item.seq);
        if (SteadyNowMilliseconds() - m_lastSync >= kUndoneSyncMs)
            SyncJournal();
    }
}

void Undo::FlushBatch()
{
    for (const auto& failure : m_batch.Flush()) {
        const auto found = m_waiting.find(failure.source);
        if (found == m_waiting.end())
            continue;
        const ItemRecord* item = found->second;
        m_waiting.erase(found);
        Settle(*item, Result::Left,
               failure.error == std::to_string(EEXIST) ? "its name is taken again in the source"
                                                       : ApiErrorText(failure.error));
    }
    for (const auto& [path, item] : m_waiting)
        Settle(*item, Result::PutBack, {});
    m_waiting.clear();
}

void Undo::SyncJournal()
{
    m_lastSync = SteadyNowMilliseconds();
    if (m_writer.Ok())
        m_writer.Sync();
}

void Undo::RemoveBins()
{
    const std::string& destination = m_run.header.job.Destination;
    for (auto it = m_run.bins.rbegin(); it != m_run.bins.rend(); ++it) {
        const std::string path = destination + *it;
        if (m_request.dryRun) {
            struct stat st;
            if (Stat(path, st))
                LogLine(m_view, "Would remove the bin " + *it + " once empty");
        } else if (::rmdir(path.c_str()) == 0) {
            ++m_outcome.binsRemoved;
        }
    }
}

void Undo::WriteEndLines()
{
    LogLine(m_view, m_request.dryRun ? "Dry run finished: nothing was changed." : "Undo finished.");
    m_view.RunStatisticsTimersOnce();
    m_view.StopStatisticsTimers();
    m_view.SetBusyPointer(false);
    LogLine(m_view, std::string(m_request.dryRun ? "Items that would go back: " : "Items put back: ") +
                        std::to_string(m_outcome.itemsPutBack));
    LogLine(m_view, "Items left: " + std::to_string(m_outcome.itemsLeft));
    if (!m_request.dryRun)
        LogLine(m_view, "Bins removed: " + std::to_string(m_outcome.binsRemoved));
    LogLine(m_view, "Operation complete.", false);
    m_outcome.stopped = m_outcome.stopped || m_state.StopRequested;
}

} // namespace

std::vector<RunSummary> ListRunHistory()
{
    std::vector<RunSummary> runs;
    const std::string folder = journal::JournalFolder();
    if (folder.empty())
        return runs;
    for (const auto& id : journal::ListJournalIds(folder)) {
        const auto contents = journal::ReadRunJournal(folder, id, false);
        if (contents.readable)
            runs.push_back(SummaryOf(contents));
    }
    return runs;
}

std::optional<RunSummary> FindRun(const std::string& id)
{
    const std::string folder = journal::JournalFolder();
    if (folder.empty())
        return std::nullopt;
    std::string wanted = id;
    if (wanted.empty()) {
        const auto ids = journal::ListJournalIds(folder);
        if (ids.empty())
            return std::nullopt;
        wanted = ids.front();
    }
    if (wanted.find('/') != std::string::npos)
        return std::nullopt;
    const auto contents = journal::ReadRunJournal(folder, wanted, false);
    if (!contents.readable)
        return std::nullopt;
    return SummaryOf(contents);
}

UndoOutcome RunUndo(RunView& view, RunState& state, const UndoRequest& request)
{
    return Undo(view, state, request).Run();
}

std::string UndoQuestionText(const RunSummary& run)
{
    const bool one = run.itemsDone == 1;
    const std::string count = std::to_string(run.itemsDone);
    std::string what = run.move ? count + (one ? " moved item goes back to its source folder."
                                               : " moved items go back to their source folders.")
                                : count +
                                      (one ? " copied item is removed where its source still holds it"
                                           : " copied items are removed where their sources still hold them") +
                                      "; files the copy replaced come back from the Trash.";
    return "Undo the run of " + LocalTimeText(run.time) + " into " + run.destination + "? " + what;
}

std::string FormatRunTime(std::int64_t time)
{
    return LocalTimeText(time);
}

} // namespace karvel
