/*
 * Runs a sieve or an undo on one worker thread and carries what the run reports to the window's
 * thread. On the worker, the progress value and item fraction go into atomics, log text goes into
 * a buffer guarded by m_logMutex, and every other RunView call is wrapped by Post into a queued
 * call. Flush runs on the window's thread: it takes the gathered log and pushes only values that
 * changed since they were last shown. When the work returns, its done callback is posted, and that
 * posted call joins the worker first, so Running is already false when finished runs. Start and
 * StartUndo return at once while a worker is still joinable.
 */
#include "gui/wizard/WorkerRunLauncher.h"

#include "core/engine/SieveRun.h"

namespace karvel {

void WorkerRunLauncher::StopAndWait()
{
    if (m_worker.joinable()) {
        // Set before joining so the run sees the request and ends early; without it, the join
        // would wait out the whole run.
        m_state->StopRequested = true;
        m_worker.join();
    }
}

void WorkerRunLauncher::Launch(RunState& state, std::function<std::function<void()>()> work)
{
    m_state = &state;
    m_progressValue = 0;
    // -1 differs from the starting 0, so the first Flush pushes 0 to the display even if the run
    // never sets a value.
    m_shownValue = -1;
    m_fraction = 0;
    m_shownFraction = 0;
    m_worker = std::thread([this, work = std::move(work)] {
        std::function<void()> done = work();
        // Posted rather than called here, so done runs on the window's thread after a Flush of
        // everything the run wrote.
        Post([this, done = std::move(done)] {
            // The worker has already returned from work and is only finishing this lambda, so the
            // join is short; after it, Running is false while done runs, so done can start another
            // run.
            m_worker.join();
            Flush();
            done();
        });
    });
}

void WorkerRunLauncher::Start(const SieveJob& job, RunState& state, std::function<void(const RunEnd&)> finished)
{
    if (m_worker.joinable())
        return; // one run at a time
    m_progressValue = 0;
    m_shownValue = 0;
    m_fraction = 0;
    m_shownFraction = 0;
    // Only a sieve run clears the display; an undo appends to the log that is already there.
    m_display.ClearForRun();
    Launch(state, [this, job, &state, finished = std::move(finished)]() -> std::function<void()> {
        const RunOutcome outcome = RunSieve(*this, state, job);
        // A stop requested during the run counts even if RunSieve itself reports that it finished.
        const RunEnd end{outcome.stopped || state.StopRequested, outcome.journalId};
        return [finished, end] { finished(end); };
    });
}

void WorkerRunLauncher::StartUndo(const UndoRequest& request, RunState& state,
                                  std::function<void(const UndoOutcome&)> finished)
{
    if (m_worker.joinable())
        return;
    // The run's last line has no line break: the undo's log starts after an empty line.
    AppendLogLine("", true);
    AppendLogLine("", true);
    Launch(state, [this, request, &state, finished = std::move(finished)]() -> std::function<void()> {
        UndoOutcome outcome = RunUndo(*this, state, request);
        outcome.stopped = outcome.stopped || state.StopRequested;
        return [finished, outcome] { finished(outcome); };
    });
}

void WorkerRunLauncher::Flush()
{
    QString text;
    {
        std::lock_guard lock(m_logMutex);
        // Swapped under the lock and shown outside it, so the worker is never held up by the
        // display. Clearing m_flushPosted lets the next AppendLogLine queue a new flush.
        text.swap(m_pendingLog);
        m_flushPosted = false;
    }
    if (!text.isEmpty())
        m_display.AppendLog(text);
    // The atomic is read once, so the comparison and the value shown are the same number.
    const std::int32_t value = m_progressValue;
    if (value != m_shownValue) {
        m_shownValue = value;
        m_display.SetProgressValue(value);
    }
    const double fraction = m_fraction;
    if (fraction != m_shownFraction) {
        m_shownFraction = fraction;
        m_display.SetItemFraction(fraction);
    }
}

void WorkerRunLauncher::Post(std::function<void()> call)
{
    QMetaObject::invokeMethod(
        this,
        [this, call = std::move(call)] {
            // The Flush comes first, so log lines written before this call appear before its
            // effect.
            Flush();
            call();
        },
        Qt::QueuedConnection);
}

void WorkerRunLauncher::ShowCurrentFileText(const std::string& text)
{
    Post([this, text] { m_display.ShowCountingText(text); });
}

void WorkerRunLauncher::SetProgressMax(std::int32_t max)
{
    Post([this, max] { m_display.SetProgressMax(max); });
}

void WorkerRunLauncher::StartStatisticsTimers()
{
    Post([this] { m_display.StartStatisticsTimers(); });
}

void WorkerRunLauncher::StopStatisticsTimers()
{
    Post([this] { m_display.StopStatisticsTimers(); });
}

void WorkerRunLauncher::RunStatisticsTimersOnce()
{
    Post([this] { m_display.RunStatisticsTimersOnce(); });
}

void WorkerRunLauncher::ShowWarning(const std::string& text)
{
    Post([this, text] { m_display.ShowRunWarning(text); });
}

void WorkerRunLauncher::SetBusyPointer(bool busy)
{
    Post([this, busy] { m_display.SetBusyPointer(busy); });
}

void WorkerRunLauncher::AppendLogLine(const std::string& line, bool lineBreak)
{
    bool post = false;
    {
        std::lock_guard lock(m_logMutex);
        m_pendingLog += QString::fromStdString(line);
        if (lineBreak)
            m_pendingLog += QLatin1Char('\n');
        // Only the writer that finds no flush pending queues one; the rest only add text to the
        // pending log.
        post = !m_flushPosted;
        m_flushPosted = true;
    }
    // One flush waits in the queue at a time, however fast the run writes.
    if (post)
        QMetaObject::invokeMethod(
            this, [this] { Flush(); }, Qt::QueuedConnection);
}

} // namespace karvel
