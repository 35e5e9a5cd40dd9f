#pragma once

// Starts the sieve run, and the undo of a run, for the wizard. The Qt window (gui/) implements
// it to run the engine on a worker thread; SynchronousRunLauncher runs it on the calling thread
// (tests, no window).

#include "core/engine/RunState.h"
#include "core/engine/SieveJob.h"
#include "core/engine/undo/UndoRun.h"

#include <functional>
#include <string>

namespace karvel {

// How a run ended, as the wizard's last page needs it.
struct RunEnd
{
    bool stopped = false;  // StopRequested as the run left it
    std::string journalId; // the run's journal, for its undo; "" when it keeps none
};

class RunLauncher
{
public:
    virtual ~RunLauncher() = default;

    // Runs job with state as its shared counters (state.StopRequested is the Stop flag). When
    // the run is over, finished must be called exactly once on the controller's thread. May
    // return before the run ends: the job is then to be copied; state belongs to the
    // controller and outlives the run.
    virtual void Start(const SieveJob& job, RunState& state, std::function<void(const RunEnd&)> finished) = 0;
    // Takes a run back, on the same terms as Start.
    virtual void StartUndo(const UndoRequest& request, RunState& state,
                           std::function<void(const UndoOutcome&)> finished) = 0;
};

} // namespace karvel
