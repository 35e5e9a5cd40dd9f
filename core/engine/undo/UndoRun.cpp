#include "core/engine/undo/UndoRun.h"

#include "core/engine/RunLog.h"
#include "core/engine/SteadyTime.h"
#include "core/engine/TransferBatch.h"
#include "core/engine/Transfers.h"
#include "core/engine/journal/KeptFiles.h"
#include "core/engine/journal/RunJournal.h"
#include "core/engine/transfer/FolderTransfer.h"
#include "core/engine/transfer/Leftovers.h"
#include "core/engine/transfer/SameEntry.h"
#include "core/engine/undo/MergedMoveBack.h"
#include "core/engine/undo/TreeCompare.h"
#include "core/engine/undo/UndoFolders.h"
#include "core/system/TestPause.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

namespace karvel {
namespace {

// The name an entry of a merged copy has in its source: its own, unless it took a free one.
std::string SourceName(const journal::InsideRecord& entry, const std::string& name)
{
    return entry.kind == journal::InsideRecord::Kind::FilePutAs ? entry.fromName : name;
}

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

// The item's entry in its folder, links not followed; false when it is not there (or the
// folder is not reached).
bool StatIn(const undo::ItemFolder& in, struct stat& st)
{
    return in.Ok() && ::fstatat(in.Fd(), in.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// The lines a log names, "3, 7 and 9".
std::string LineList(const std::vector<std::int64_t>& lines)
{
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i)
        text += (i == 0 ? "" : i + 1 == lines.size() ? " and " : ", ") + std::to_string(lines[i]);
    return text;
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
    summary.running = contents.running;
    summary.damaged = !contents.damagedLines.empty();
    summary.watch = contents.header.watch;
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
    // The journal read (and, for a real undo, locked): false, with the log line, when it is
    // not to be undone.
    bool Load(const std::string& folder, const std::string& id);
    void Refuse(const std::string& line);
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
    Result UndoMergedMove(const ItemRecord& item, std::string& why);
    bool UndoInside(const ItemRecord& item, const journal::InsideRecord& entry, int into, int from,
                    const std::string& sourceWhy);
    std::string MoveBackFailure(int error, const undo::ItemFolder& source) const;
    Result RestoreReplaced(const ItemRecord& item, std::string& why);
    void Settle(const ItemRecord& item, Result result, const std::string& why);
    void FlushBatch();
    void SyncJournal();
    void RemoveBins();
    // Only the items of batches from a moment on go back (a watch undone since a time).
    bool Partial() const { return m_request.since > m_run.header.time; }
    void WriteEndLines();

    RunView& m_view;
    RunState& m_state;
    UndoRequest m_request;
    UndoOutcome m_outcome;
    journal::RunJournalContents m_run;
    journal::JournalWriter m_writer;
    undo::UndoFolders m_folders;
    TransferBatch m_batch;
    std::vector<const ItemRecord*> m_waiting; // the items joined to this batch, in its order
    std::int64_t m_lastSync = 0;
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
    if (!Load(folder, id))
        return m_outcome;
    const SieveJob& job = m_run.header.job;
    LogLine(m_view, std::string(m_request.dryRun ? "Dry run: would undo" : "Undoing") + " run " + m_run.id + " of " +
                        LocalTimeText(m_run.header.time) + " (" + (job.MoveItems ? "moved" : "copied") + " into " +
                        job.Destination + ").");
    if (std::string why; !m_folders.Open(m_run, why)) {
        Refuse("Nothing is undone: " + why + ".");
        return m_outcome;
    }
    // What the damaged lines recorded is not known: the rest goes back, and the undo fails.
    if (!m_run.damagedLines.empty()) {
        const bool one = m_run.damagedLines.size() == 1;
        LogLine(m_view, "The run journal " + m_run.path + " is damaged at line" + (one ? " " : "s ") +
                            LineList(m_run.damagedLines) + ": what " + (one ? "it" : "they") +
                            " recorded is not taken back.");
        m_outcome.anyFailed = true;
    }
    if (Partial()) {
        LogLine(m_view, "Only what it took from " + LocalTimeText(m_request.since) + " on goes back.");
        std::erase_if(m_run.items, [this](const ItemRecord& item) { return item.time < m_request.since; });
    }
    m_view.SetProgressValue(0);
    m_state.ItemsTotal = static_cast<std::int32_t>(m_run.items.size());
    m_view.SetProgressMax(m_state.ItemsTotal);
    m_view.StartStatisticsTimers();
    m_view.SetBusyPointer(true);

    // What a cut left staged under our hidden names (a folder not yet named, say) never took
    // an item's place: it goes, as a run's start would take it away. The run's journal is
    // locked by this undo now, not by the run.
    if (!m_request.dryRun && m_folders.Destination() >= 0)
        transfer::RemoveLeftoversInBins(m_folders.Destination(), m_run.id);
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
        // A merge that failed part way still put the rest there: taken back by its own entries.
        const bool merged = item.outcome == ItemOutcome::Merged;
        const bool taken = !item.failed || item.outcome == ItemOutcome::Merged;
        const bool last = taken && settled.insert(item.to).second;
        if (taken) {
            std::string why;
            Result result = Result::AlreadyBack;
            // A move the run replaced by a later one is back in the bin once that one's kept
            // item returned: it goes back to its source too.
            if (last || merged || (item.move && !item.folder))
                result = UndoItem(item, why);
            else if (item.outcome == ItemOutcome::Replaced)
                result = RestoreReplaced(item, why); // its copy was replaced by a later one of the run
            Settle(item, result, why);
            if (result == Result::Pending && item.outcome == ItemOutcome::Replaced)
                FlushBatch(); // what it replaced comes back before an earlier item looks for it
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
        if (!m_outcome.stopped && !m_outcome.anyFailed && !Partial())
            m_writer.AddUndoFinished();
        SyncJournal();
    }
    WriteEndLines();
    PauseForTest("undo-ended");
    return m_outcome;
}

void Undo::Refuse(const std::string& line)
{
    LogLine(m_view, line, false);
    m_outcome.anyFailed = true;
}

bool Undo::Load(const std::string& folder, const std::string& id)
{
    if (id.empty() || id.find('/') != std::string::npos) {
        Refuse(id.empty() ? "No run to undo." : "No run " + id + " to undo.");
        return false;
    }
    int appended = 0;
    if (!m_request.dryRun) {
        m_lastSync = SteadyNowMilliseconds();
        appended = m_writer.Append(folder, id);
    }
    m_run = !m_request.dryRun && appended == 0 ? m_writer.Contents() : journal::ReadRunJournal(folder, id);
    if ((appended == EWOULDBLOCK || m_run.running) && m_run.header.watch) {
        Refuse("Run " + id + " is a watch that still goes on: stop it first, then undo it.");
        return false;
    }
    if (appended == EWOULDBLOCK || m_run.running) {
        Refuse("Run " + id + " is still running: it is not undone.");
        return false;
    }
    if (!m_run.readable) {
        Refuse("No run " + id + " to undo" + (m_run.problem.empty() ? "" : " (" + m_run.problem + ")") + ".");
        return false;
    }
    // Root acts on what the journal names: only a journal root itself wrote.
    if (::geteuid() == 0 && m_run.owner != 0) {
        Refuse("The run journal " + m_run.path + " belongs to uid " + std::to_string(m_run.owner) +
               ", not to root: it is not undone.");
        return false;
    }
    m_outcome.found = true;
    if (appended != 0)
        LogLine(m_view, "The run journal could not be written (" + m_writer.Problem() +
                            "): what this undo does is not recorded.");
    return true;
}

Undo::Result Undo::UndoItem(const ItemRecord& item, std::string& why)
{
    if (item.outcome == ItemOutcome::FoundInPlace)
        return Result::AlreadyBack; // it stood in the bin before the run
    if (item.outcome == ItemOutcome::Merged && !item.move)
        return UndoMergedCopy(item, why);
    if (item.outcome == ItemOutcome::Merged)
        return UndoMergedMove(item, why);
    if (!item.move)
        return UndoCopy(item, why);
    const Result moved = UndoMove(item, why);
    // What a move replaced comes back once its name is free: now, or after the batch's flush.
    if (moved == Result::PutBack && item.outcome == ItemOutcome::Replaced)
        return RestoreReplaced(item, why);
    return moved;
}

Undo::Result Undo::UndoMove(const ItemRecord& item, std::string& why)
{
    const undo::ItemFolder bin = m_folders.InBin(item.to);
    const undo::ItemFolder source = m_folders.InSource(item.from);
    struct stat to, from;
    const bool inBin = StatIn(bin, to);
    // The source is looked at only where needed: a file goes back by a rename that refuses a
    // name taken again, which tells the conflict by itself.
    std::optional<bool> inSource;
    const auto sourceStands = [&] {
        if (!inSource)
            inSource = StatIn(source, from);
        return *inSource;
    };
    // A folder whole in both places (a move across file systems cut before its source went):
    // the bin's copy is the twin and goes; the source holds all of it.
    if (item.folder && inBin && sourceStands() && S_ISDIR(to.st_mode) && S_ISDIR(from.st_mode) &&
        undo::SameTrees(source.Fd(), source.name, bin.Fd(), bin.name)) {
        if (m_request.dryRun)
            return Result::PutBack;
        const int removed = undo::RemoveTree(bin.Fd(), bin.name);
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
        why = inBin ? "it changed since the run" : !bin.Ok() && !bin.gone ? bin.why : "it is no longer in the bin";
        return Result::Left;
    }
    if (!source.Ok()) {
        why = source.why;
        return Result::Left;
    }
    if (item.folder || m_request.dryRun) {
        if (sourceStands() && (item.folder || !transfer::HoldsSameEntry(bin.At(), source.At()))) {
            why = "its name is taken again in the source";
            return Result::Left;
        }
        if (m_request.dryRun)
            return Result::PutBack;
        int error = 0;
        if (transfer::MoveFolder(bin.At(), source.At(), nullptr, nullptr, &error))
            return Result::PutBack;
        why = "it could not be moved back whole" + (error > 0 ? " (" + ApiErrorText(error) + ")" : std::string());
        return Result::Left;
    }
    // A rename on one file system; across, a copy put on the disk before the bin's goes. A twin
    // left by an undo cut short only lets the bin's copy go.
    const int error = m_batch.Move(bin.At(), source.At(), to);
    if (error == 0) {
        m_state.BytesProcessed = m_state.BytesProcessed + item.identity.size;
        if (!m_batch.LastCallJoined())
            return Result::PutBack; // renamed
        m_waiting.push_back(&item);
        m_batch.TagLast(static_cast<std::int64_t>(m_waiting.size())); // its place there, from 1
        return Result::Pending;
    }
    why = MoveBackFailure(error, source);
    return Result::Left;
}

std::string Undo::MoveBackFailure(int error, const undo::ItemFolder& source) const
{
    struct stat st;
    if (error == EEXIST)
        return "its name is taken again in the source";
    if (error == ENOENT && (::fstat(source.Fd(), &st) != 0 || st.st_nlink == 0))
        return "its source folder is gone";
    return ApiErrorText(error);
}

Undo::Result Undo::UndoCopy(const ItemRecord& item, std::string& why)
{
    const undo::ItemFolder bin = m_folders.InBin(item.to);
    struct stat to;
    const bool inBin = StatIn(bin, to);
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
    if (!bin.Ok() && !bin.gone) {
        why = bin.why;
        return Result::Left;
    }
    if (inBin && !item.identity.Matches(to)) {
        why = "it changed since the run";
        return Result::Left;
    }
    if (inBin) {
        // The copy goes only while its source still holds the same: it may be the only one.
        const undo::ItemFolder source = m_folders.InSource(item.from);
        if (!source.Ok() && !source.gone) {
            why = source.why + ", so the copy may be the only one";
            return Result::Left;
        }
        const bool same = source.Ok() && (item.folder ? undo::SameTrees(source.Fd(), source.name, bin.Fd(), bin.name)
                                                      : transfer::HoldsSameEntry(source.At(), bin.At()));
        if (!same) {
            why = "its source is gone or changed since the run, so the copy may be the only one";
            return Result::Left;
        }
        if (m_request.dryRun)
            return Result::PutBack;
        const int removed = item.folder ? undo::RemoveTree(bin.Fd(), bin.name)
                                        : (::unlinkat(bin.Fd(), bin.name.c_str(), 0) == 0 ? 0 : errno);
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
    const undo::ItemFolder bin = m_folders.InBin(item.to);
    const undo::ItemFolder source = m_folders.InSource(item.from);
    // The folder the copy merged into, and its source, each opened once, following nothing.
    const transfer::UniqueFd into{bin.Ok() ? transfer::OpenFolderAt(bin.Fd(), bin.name) : -1};
    if (!into.Ok() && !item.inside.empty()) {
        why = !bin.Ok()         ? bin.why
              : errno == ENOENT ? "it is no longer in the bin"
                                : "it is no longer a folder in the bin (" + ApiErrorText(errno) + ")";
        return Result::Left;
    }
    const transfer::UniqueFd from{source.Ok() ? transfer::OpenFolderAt(source.Fd(), source.name) : -1};
    const std::string sourceWhy = source.Ok() ? std::string("its source is gone or changed since the run") : source.why;
    std::size_t left = 0;
    for (auto it = item.inside.rbegin(); it != item.inside.rend(); ++it)
        left += UndoInside(item, *it, into.fd, from.fd, sourceWhy) ? 0 : 1;
    if (left == 0)
        return item.inside.empty() ? Result::AlreadyBack : Result::PutBack;
    why = std::to_string(left) + (left == 1 ? " entry" : " entries") + " inside could not be taken back";
    return Result::Left;
}

Undo::Result Undo::UndoMergedMove(const ItemRecord& item, std::string& why)
{
    const undo::ItemFolder bin = m_folders.InBin(item.to);
    const undo::ItemFolder source = m_folders.InSource(item.from);
    if (!bin.Ok() || !source.Ok()) {
        why = !bin.Ok() ? bin.why : source.why;
        return Result::Left;
    }
    const transfer::UniqueFd into{transfer::OpenFolderAt(bin.Fd(), bin.name)};
    if (!into.Ok()) {
        why = errno == ENOENT ? "it is no longer in the bin"
                              : "it is no longer a folder in the bin (" + ApiErrorText(errno) + ")";
        return Result::Left;
    }
    if (m_request.dryRun)
        return item.inside.empty() ? Result::AlreadyBack : Result::PutBack;
    const auto left = undo::MoveMergedBack(into.fd, source.Fd(), source.name, item.inside);
    for (const auto& entry : left)
        LogLine(m_view, "Left " + entry.inside + " in " + item.to + ": " + entry.why + ".");
    if (left.empty())
        return item.inside.empty() ? Result::AlreadyBack : Result::PutBack;
    why = std::to_string(left.size()) + (left.size() == 1 ? " entry" : " entries") + " inside could not be taken back";
    return Result::Left;
}

// One entry of a merged copy, by its path inside the folder merged into (into) and inside its
// source (from, -1 when not reached); false (with a log line) when it has to stay.
bool Undo::UndoInside(const ItemRecord& item, const journal::InsideRecord& entry, int into, int from,
                      const std::string& sourceWhy)
{
    using Kind = journal::InsideRecord::Kind;
    if (entry.kind == Kind::FoundInPlace)
        return true; // stood there before the run
    const auto slash = entry.inside.find_last_of('/');
    const std::string parent = slash == std::string::npos ? std::string() : entry.inside.substr(0, slash);
    const std::string name = entry.inside.substr(slash == std::string::npos ? 0 : slash + 1);
    // Its folder below each, beneath and through no link.
    const auto beneath = [&](int root) {
        return transfer::UniqueFd{root < 0         ? -1
                                  : parent.empty() ? ::dup(root)
                                                   : transfer::OpenBeneath(root, parent, O_RDONLY | O_DIRECTORY)};
    };
    const transfer::UniqueFd to = beneath(into);
    struct stat st;
    const bool there = to.Ok() && ::fstatat(to.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    std::string why;
    if (!to.Ok() && errno != ENOENT) {
        why = "its folder in the bin cannot be reached (" + ApiErrorText(errno) + ")";
    } else if (entry.kind == Kind::FolderMade) {
        if (!there || m_request.dryRun || ::unlinkat(to.fd, name.c_str(), AT_REMOVEDIR) == 0)
            return true;
        why = "the folder the run made is not empty (" + ApiErrorText(errno) + ")";
    } else if (entry.kind == Kind::Replaced && !Stat(entry.keptAt, st)) {
        if (there && !m_request.dryRun)
            journal::ReleaseKeptPlace({entry.keptAt, entry.keptInfo}); // never moved (a cut), or back
        if (there)
            return true;
        why = "the older file it replaced is no longer in " + entry.keptAt;
    } else if (const transfer::UniqueFd source = beneath(from);
               there && (!source.Ok() ||
                         !transfer::HoldsSameEntry({source.fd, ".", SourceName(entry, name)}, {to.fd, ".", name}))) {
        why = source.Ok() || from >= 0 ? "its copy or its source changed since the run, so the copy may be the only one"
                                       : sourceWhy + ", so the copy may be the only one";
    } else if (m_request.dryRun) {
        return true;
    } else if (there && ::unlinkat(to.fd, name.c_str(), 0) != 0) {
        why = "its copy could not be removed (" + ApiErrorText(errno) + ")";
    } else if (entry.kind == Kind::Replaced && !to.Ok()) {
        why = "its folder in the bin is gone";
    } else if (entry.kind == Kind::Replaced) {
        const int restored = journal::RestoreKept({entry.keptAt, entry.keptInfo}, {to.fd, ".", name});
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
    const undo::ItemFolder bin = m_folders.InBin(item.to);
    if (!bin.Ok()) {
        why = bin.why;
        return Result::Left;
    }
    struct stat st;
    if (!Stat(item.keptAt, st) && StatIn(bin, st))
        return Result::AlreadyBack;
    if (m_request.dryRun)
        return Result::PutBack;
    const int restored = journal::RestoreKept({item.keptAt, item.keptInfo}, bin.At());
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
    std::vector<bool> failed(m_waiting.size(), false);
    for (const auto& failure : m_batch.Flush()) {
        if (failure.tag < 1 || static_cast<std::size_t>(failure.tag) > m_waiting.size())
            continue;
        const std::size_t place = static_cast<std::size_t>(failure.tag) - 1;
        failed[place] = true;
        Settle(*m_waiting[place], Result::Left,
               failure.error == EEXIST ? "its name is taken again in the source" : ApiErrorText(failure.error));
    }
    for (std::size_t i = 0; i < m_waiting.size(); ++i) {
        if (failed[i])
            continue;
        const ItemRecord& item = *m_waiting[i];
        std::string why;
        const Result result = item.outcome == ItemOutcome::Replaced ? RestoreReplaced(item, why) : Result::PutBack;
        Settle(item, result == Result::AlreadyBack ? Result::PutBack : result, why);
    }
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
    for (auto it = m_run.bins.rbegin(); it != m_run.bins.rend(); ++it) {
        // A bin made before the moment stays: it belongs to what is kept.
        const auto index = static_cast<std::size_t>(std::distance(m_run.bins.begin(), it.base()) - 1);
        if (Partial() && index < m_run.binTimes.size() && m_run.binTimes[index] < m_request.since)
            continue;
        bool exists = false;
        if (m_folders.RemoveBin(*it, m_request.dryRun, exists))
            ++m_outcome.binsRemoved;
        else if (m_request.dryRun && exists)
            LogLine(m_view, "Would remove the bin " + *it + " once empty");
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

std::optional<std::int64_t> ParseLocalRunTime(const std::string& text)
{
    std::tm local{};
    const char* end = ::strptime(text.c_str(), "%Y-%m-%d %H:%M:%S", &local);
    if (!end || *end != '\0')
        return std::nullopt;
    local.tm_isdst = -1; // as the clock stood on that day
    const std::time_t time = std::mktime(&local);
    if (time == static_cast<std::time_t>(-1))
        return std::nullopt;
    return static_cast<std::int64_t>(time);
}

} // namespace karvel
