#pragma once

// A run that keeps going: it sorts what its sources hold, then each new item once it has
// settled (unchanged for a while, no writer holding it open, not a download under way), batch
// by batch through the run's own pipeline, until a stop. One run in the journal, undone as one.

#include "core/engine/RunState.h"
#include "core/engine/RunView.h"
#include "core/engine/SieveJob.h"
#include "core/engine/SieveRun.h"

#include <cstdint>

namespace karvel::watch {

struct WatchOptions
{
    std::int64_t settleMs = 5000;     // an item unchanged this long has settled
    std::int64_t lookAgainMs = 30000; // a source inotify cannot hear, or one that is gone, looked at again
};

// Watches until state.StopRequested (from a signal handler, with WakeWatch). The outcome
// counts as stopped: a watch only ends by a stop.
RunOutcome RunWatch(RunView& view, RunState& state, const SieveJob& job, const WatchOptions& options);

} // namespace karvel::watch
