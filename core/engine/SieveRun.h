#pragma once

// One whole run, from a job to the items in their bins: the start lines of the log, the
// count, the letter bins, the loop over every source, cleanup and the summary. The caller
// shows the finished or aborted end from the outcome.

#include "core/engine/RunState.h"
#include "core/engine/RunView.h"
#include "core/engine/SieveJob.h"

#include <cstdint>
#include <string>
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

} // namespace karvel
