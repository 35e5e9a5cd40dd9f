#include "core/wizard/SynchronousRunLauncher.h"

#include "core/engine/SieveRun.h"

namespace karvel {

void SynchronousRunLauncher::Start(const SieveJob& job, RunState& state, std::function<void(bool stopped)> finished)
{
    const RunOutcome outcome = RunSieve(m_view, state, job);
    finished(outcome.stopped || state.StopRequested);
}

} // namespace karvel
