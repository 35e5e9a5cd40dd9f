/*
 * Runs a sieve job or an undo to its end on the caller's thread through the held view, then calls
 * the finished callback once before returning.
 */
#include "core/wizard/SynchronousRunLauncher.h"

#include "core/engine/SieveRun.h"

namespace karvel {

void SynchronousRunLauncher::Start(const SieveJob& job, RunState& state, std::function<void(const RunEnd&)> finished)
{
    const RunOutcome outcome = RunSieve(m_view, state, job);
    // A stop requested during the run counts as stopped, even when the run reported otherwise.
    finished({outcome.stopped || state.StopRequested, outcome.journalId});
}

void SynchronousRunLauncher::StartUndo(const UndoRequest& request, RunState& state,
                                       std::function<void(const UndoOutcome&)> finished)
{
    UndoOutcome outcome = RunUndo(m_view, state, request);
    outcome.stopped = outcome.stopped || state.StopRequested;
    finished(outcome);
}

} // namespace karvel
