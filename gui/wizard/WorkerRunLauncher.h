#pragma once

// Runs the sieve on a worker thread, so that the window repaints and "Stop" answers even
// during one large copy. What the run asks of its view is handed to the window's thread:
// log lines are gathered and appended in the order written, the progress value is applied by
// the statistics timer (Flush), everything else is queued in order.

#include "core/engine/RunView.h"
#include "core/wizard/RunLauncher.h"

#include <QObject>
#include <QString>
#include <atomic>
#include <mutex>
#include <thread>

namespace karvel {

// What the window shows of a run; called on the window's thread only.
class RunDisplay
{
public:
    virtual ~RunDisplay() = default;
    // A run starts: the log, the bar and the counts of an earlier run go.
    virtual void ClearForRun() = 0;
    virtual void ShowCountingText(const std::string& text) = 0;
    virtual void SetProgressMax(std::int32_t max) = 0;
    virtual void SetProgressValue(std::int32_t value) = 0;
    // How much of the item in progress is done, 0 to 1: the bar moves within a large file.
    virtual void SetItemFraction(double fraction) = 0;
    virtual void AppendLog(const QString& text) = 0;
    virtual void StartStatisticsTimers() = 0;
    virtual void StopStatisticsTimers() = 0;
    virtual void RunStatisticsTimersOnce() = 0;
    virtual void SetBusyPointer(bool busy) = 0;
    // Beside the log, e.g. that the run keeps no journal and cannot be undone.
    virtual void ShowRunWarning(const std::string& text) = 0;
};

class WorkerRunLauncher final : public QObject, public RunLauncher, private RunView
{
    Q_OBJECT
public:
    explicit WorkerRunLauncher(RunDisplay& display) : m_display(display) {}
    ~WorkerRunLauncher() override { StopAndWait(); }

    // A run still going is asked to stop and waited for; its end is not reported.
    void StopAndWait();

    void Start(const SieveJob& job, RunState& state, std::function<void(const RunEnd&)> finished) override;
    void StartUndo(const UndoRequest& request, RunState& state,
                   std::function<void(const UndoOutcome&)> finished) override;
    bool Running() const { return m_worker.joinable(); }
    // On the window's thread: the log lines written so far and the latest progress value.
    void Flush();

private:
    // RunView, called by the run on the worker thread.
    void ShowCurrentFileText(const std::string& text) override;
    void SetProgressValue(std::int32_t value) override { m_progressValue = value; }
    void SetProgressMax(std::int32_t max) override;
    std::int32_t ProgressValue() const override { return m_progressValue; }
    void StartStatisticsTimers() override;
    void StopStatisticsTimers() override;
    void RunStatisticsTimersOnce() override;
    void SetBusyPointer(bool busy) override;
    void SetItemFraction(double fraction) override { m_fraction = fraction; }
    void AppendLogLine(const std::string& line, bool lineBreak) override;
    void PumpEvents() override {}
    void ShowWarning(const std::string& text) override;

    // Runs work on the worker thread; its end (done) on the window's thread.
    void Launch(RunState& state, std::function<std::function<void()>()> work);

    // Runs call on the window's thread after the log written so far.
    void Post(std::function<void()> call);

    RunDisplay& m_display;
    std::thread m_worker;
    RunState* m_state = nullptr;
    std::atomic<std::int32_t> m_progressValue{0};
    std::int32_t m_shownValue = 0;
    std::atomic<double> m_fraction{0};
    double m_shownFraction = 0;
    std::mutex m_logMutex;
    QString m_pendingLog;
    bool m_flushPosted = false;
};

} // namespace karvel
