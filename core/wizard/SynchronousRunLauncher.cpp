#include "core/wizard/SynchronousRunLauncher.h"

#include "core/engine/SieveRun.h"

namespace karvel {

void SynchronousRunLauncher::Start(const SieveJob& job, RunState& state, std::function<void(bool stopped)> finished)
{
    SieveRun run(m_view, state);
    const RunOutcome outcome = run.Run(job);
    finished(outcome.stopped || state.StopRequested);
}

} // namespace karvel
