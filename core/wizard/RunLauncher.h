#pragma once

// Starts the sieve run for the wizard. The Qt window (gui/) implements it to run the engine on
// a worker thread; SynchronousRunLauncher runs it on the calling thread (tests, no window).

#include "core/engine/RunState.h"
#include "core/engine/SieveJob.h"

#include <functional>

namespace karvel {

class RunLauncher
{
public:
    virtual ~RunLauncher() = default;

    // Runs job with state as its shared counters (state.StopRequested is the Stop flag). When
    // the run is over, finished(stopped) must be called exactly once on the controller's thread,
    // stopped being StopRequested as the run left it. May return before the run ends: the job is
    // then to be copied; state belongs to the controller and outlives the run.
    virtual void Start(const SieveJob& job, RunState& state, std::function<void(bool stopped)> finished) = 0;
};

} // namespace karvel
