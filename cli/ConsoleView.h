#pragma once

// Shows a run on the console: the log on stdout, one line each, and on a terminal a live
// status line on stderr, refreshed by a small thread at most every 75 ms. A log that can no
// longer be written (its reader went away: | head) stops the run as SIGTERM does.

#include "core/engine/RunState.h"
#include "core/engine/RunView.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace karvel::cli {

class ConsoleView final : public RunView
{
public:
    ConsoleView(RunState& state, bool showProgress);
    ~ConsoleView() override;

    void ShowCurrentFileText(const std::string& text) override;
    void SetProgressValue(std::int32_t value) override { m_progressValue = value; }
    void SetProgressMax(std::int32_t) override {}
    std::int32_t ProgressValue() const override { return m_progressValue; }
    void StartStatisticsTimers() override;
    void StopStatisticsTimers() override;
    void RunStatisticsTimersOnce() override;
    void SetBusyPointer(bool) override {}
    void AppendLogLine(const std::string& line, bool lineBreak) override;
    void PumpEvents() override {}
    void ShowWarning(const std::string& text) override;

    // The runner told of a missing journal before the run: the run's own word on it is not repeated.
    void JournalWarningGiven() { m_journalWarned = true; }

private:
    void TickLoop();
    void DrawLocked();
    void ClearLocked();
    void OutputLost(int error);

    RunState& m_state;
    const bool m_showProgress;
    std::atomic<std::int32_t> m_progressValue{0};

    std::mutex m_mutex; // one writer to the terminal at a time
    std::condition_variable m_wake;
    bool m_ticking = false;
    bool m_lineShown = false;
    bool m_outputLost = false;
    bool m_journalWarned = false;
    std::thread m_ticker;
};

} // namespace karvel::cli
