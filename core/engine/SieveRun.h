#pragma once

// One whole run, from a job to the items in their bins: the start lines of the log, the
// count, the letter bins, the loop over every source, cleanup and the summary. The caller
// shows the finished or aborted end from the outcome.

#include "core/engine/RunFolders.h"
#include "core/engine/RunState.h"
#include "core/engine/RunView.h"
#include "core/engine/SieveJob.h"
#include "core/system/FileServices.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace karvel {

struct RunOutcome
{
    bool stopped = false;
    bool anyFailed = false; // an item, or a source, did not go through
    std::int32_t filesProcessed = 0;
    std::int32_t directoriesProcessed = 0;
    std::int32_t itemsLeft = 0; // left in their sources: the bin held another item of the name
    std::string journalId;      // the run's journal, for its undo; "" when it keeps none
};

// The entries of every source, as the run will visit them.
std::int32_t CountSourceItems(const std::vector<std::string>& sources);

// Sieves every source of the job into its bins and writes the run's log lines. The cache,
// the counters and the pending moves are this run's own; state is shared with the timers.
RunOutcome RunSieve(RunView& view, RunState& state, const SieveJob& job);

// What became of one item of a batch.
enum class ItemResult
{
    Taken,     // in its bin (or found there in place)
    Failed,    // the log says why
    Left,      // stays in its source: the bin held another item of its name
    Passed,    // not an item to take (a bin, a kind the job leaves)
    Abandoned, // a stop came amid it: whole in its source
};

struct SessionStart
{
    bool binsWhenNeeded = false; // letter bins made by their first item, not all at the start
    bool watch = false;          // the journal marks the run as a watch; each batch starts afresh
    // A copy this run made of the item (by its source's index and name) before the item
    // changed stands in its bin: replaced, and kept in the Trash.
    std::function<bool(std::size_t source, const std::string& name, const struct stat& there)> earlierCopy{};
};

// A run that takes its items batch by batch, as a watch does: Begin opens the job's folders
// and its journal and writes the start lines; each Sieve takes the named entries of one
// source and returns with all of them on the disk, names and journal included; End writes
// the summary. The run's statistics and stop work as in RunSieve.
class SieveSession final
{
public:
    SieveSession(RunView& view, RunState& state);
    ~SieveSession();
    SieveSession(const SieveSession&) = delete;
    SieveSession& operator=(const SieveSession&) = delete;

    void Begin(const SieveJob& job, const SessionStart& start);
    // entries: of the source with that index in the job, in the order to take them. Results
    // in the same order.
    std::vector<ItemResult> Sieve(std::size_t source, const std::vector<DirEntry>& entries);
    void Log(const std::string& line);
    RunOutcome End();

    // The job's folders, held open since Begin (nullptr where one could not be opened).
    const RunFolders& Folders() const;
    // The job as the run uses it: folders end with "/".
    const SieveJob& Job() const;
    bool Stopped() const;

private:
    struct Parts;
    std::unique_ptr<Parts> m_parts;
};

} // namespace karvel
