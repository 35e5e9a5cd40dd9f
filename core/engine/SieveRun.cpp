#include "core/engine/SieveRun.h"

#include "core/engine/EmptyBinCleanup.h"
#include "core/engine/ItemFacts.h"
#include "core/engine/RunLog.h"
#include "core/engine/Transfers.h"
#include "core/system/MiscFunctions.h"

#include <cerrno>
#include <chrono>
#include <limits>

namespace karvel {
namespace {

std::string ErrorText(int error)
{
    return ApiErrorText(std::to_string(error));
}

bool IsDotEntry(const std::string& name)
{
    return name == "." || name == "..";
}

} // namespace

std::int32_t CountSourceItems(const std::vector<std::string>& sources)
{
    std::int32_t total = 0;
    for (const auto& source : sources)
        total += CountEntries(source).count;
    return total;
}

SieveRun::SieveRun(RunView& view, RunState& state) : m_view(view), m_state(state) {}

RunOutcome SieveRun::Run(const SieveJob& job)
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    m_state.StartTimeMs = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
    m_state.ItemsProcessed = 0;
    m_state.BytesProcessed = 0;

    m_job = job;
    AddBackslash(m_job.Destination);
    for (auto& source : m_job.Sources)
        AddBackslash(source);
    m_namer.emplace(m_job, m_cache);

    WriteStartLines();
    for (const auto& source : m_job.Sources) {
        SieveSource(source);
        if (m_outcome.stopped)
            break;
    }
    FinishMoves();
    WriteEndLines();
    return m_outcome;
}

void SieveRun::WriteStartLines()
{
    LogLine(m_view, VersionLine());
    LogLine(m_view, m_job.EnhancedFileIO ? "Running on Windows NT. Enhanced file I/O enabled."
                                         : "Not running on Windows NT. Enhanced file I/O disabled.");
    LogLine(m_view, "Counting files and directories.");
    m_view.ShowCurrentFileText("Counting files and directories...");
    m_state.ItemsTotal = CountSourceItems(m_job.Sources);

    if (m_job.DirectoryMode != DirectoryMode::ByDate) {
        LogLine(m_view, "Creating destination directories.");
        for (const auto& name : m_namer->NameLetterBins())
            MakeBin(m_job.Destination, name);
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
    // Streamed one name at a time: memory does not grow with the size of a source.
    DirectoryListing listing(source);
    if (listing.OpenError() != 0) {
        Fail("ListDirectory Error (" + ErrorText(listing.OpenError()) + ") on " + source);
        return;
    }
    while (const auto entry = listing.Next()) {
        if (!IsDotEntry(entry->name)) {
            TakeItem(source, *entry);
            if (m_moves.Due())
                FinishMoves();
            if (m_state.StopRequested) {
                m_outcome.stopped = true;
                return;
            }
        }
        m_view.PumpEvents();
    }
    if (listing.ReadError() != 0)
        Fail("ListDirectory Error (" + ErrorText(listing.ReadError()) + ") on " + source);
}

void SieveRun::TakeItem(const std::string& source, const DirEntry& entry)
{
    ++m_itemCount;
    m_state.SetCurrentItem(entry.name);
    TakeIn(source, entry);
    m_state.ItemsProcessed = m_itemCount;
    m_view.SetProgressValue(m_view.ProgressValue() + 1);
}

void SieveRun::TakeIn(const std::string& source, const DirEntry& entry)
{
    const ItemFacts facts = ReadItemFacts(m_job, source, entry);
    if (facts.error != 0) {
        Fail("GetAttributes Error (" + ErrorText(facts.error) + ") on " + entry.name);
        return;
    }
    if (!facts.transfer)
        return;
    const BinChoice bin = m_namer->BinFor(entry.name, facts.dateSource != DateSource::None ? &facts.date : nullptr);
    if (bin.make)
        MakeBin(m_job.Destination, bin.name);
    if (Transfer(source, entry.name, facts.isDirectory, bin.name) && facts.attributes.kind == EntryKind::File)
        AddBytes(facts.attributes.size);
}

void SieveRun::AddBytes(std::int64_t size)
{
    const std::int64_t total = m_state.BytesProcessed;
    if (size > 0 && size <= std::numeric_limits<std::int64_t>::max() - total)
        m_state.BytesProcessed = total + size;
}

void SieveRun::FinishMoves()
{
    for (const auto& failure : m_moves.Flush()) {
        // Counted when its copy arrived; it stays in its source after all.
        const std::int64_t total = m_state.BytesProcessed;
        if (failure.size > 0 && failure.size <= total)
            m_state.BytesProcessed = total - failure.size;
        const std::string name = failure.source.substr(failure.source.find_last_of('/') + 1);
        Fail("MoveFile Error (" + ApiErrorText(failure.error) + ") on " + name);
    }
}

bool SieveRun::Transfer(const std::string& source, const std::string& name, bool isDirectory, const std::string& bin)
{
    const std::string from = source + name;
    const std::string to = m_job.Destination + bin + "/" + name;
    // An unsafe bin name is refused like a name the file system refuses: the item fails.
    const bool safe = IsSafeBinName(bin);
    const std::string refused = std::to_string(EINVAL);

    if (isDirectory) {
        ++m_outcome.directoriesProcessed;
        if (!safe || !ShellCopy(from, to, m_job.MoveItems ? kShellMove : kShellCopy)) {
            Fail("ShellCopy Error copying directory " + name + ".");
            return false;
        }
        return true;
    }
    ++m_outcome.filesProcessed;
    std::string result;
    if (!safe)
        result = refused;
    else if (!m_job.MoveItems)
        result = ApiCopyFile(from, to);
    else
        result = m_moves.Move(from, to); // across file systems, the source goes with its batch
    if (!result.empty()) {
        Fail(std::string(m_job.MoveItems ? "MoveFile" : "CopyFile") + " Error (" + ApiErrorText(result) + ") on " +
             name);
        return false;
    }
    return true;
}

void SieveRun::WriteEndLines()
{
    LogLine(m_view, "Sieving process finished.");
    m_view.RunStatisticsTimersOnce();
    m_view.StopStatisticsTimers();
    m_view.SetBusyPointer(false);
    if (m_job.DirectoryMode != DirectoryMode::ByDate) {
        LogLine(m_view, "Deleting empty directories.");
        LogLine(m_view, CleanupCountLine(DeleteEmptyDirectories(m_job.Destination, m_cache, m_view)));
    }
    LogLine(m_view, "Files processed: " + std::to_string(m_outcome.filesProcessed));
    LogLine(m_view, "Directories processed: " + std::to_string(m_outcome.directoriesProcessed));
    LogLine(m_view, "Operation complete.", false);
    // A stop asked for during the last item still ends as aborted.
    m_outcome.stopped = m_outcome.stopped || m_state.StopRequested;
}

void SieveRun::Fail(const std::string& message)
{
    m_outcome.anyFailed = true;
    LogLine(m_view, message);
}

} // namespace karvel
