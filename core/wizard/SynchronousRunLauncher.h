#pragma once

// Runs the sieve on the calling thread and reports its end before Start returns: the wizard
// without a window thread (tests, the command-line runner).

#include "core/engine/RunView.h"
#include "core/wizard/RunLauncher.h"

namespace karvel {

class SynchronousRunLauncher final : public RunLauncher
{
public:
    explicit SynchronousRunLauncher(RunView& view) : m_view(view) {}

    void Start(const SieveJob& job, RunState& state, std::function<void(const RunEnd&)> finished) override;
    void StartUndo(const UndoRequest& request, RunState& state,
                   std::function<void(const UndoOutcome&)> finished) override;

private:
    RunView& m_view;
};

} // namespace karvel
