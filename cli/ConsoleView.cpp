/*
 * Draws a run on the console: log lines go to stdout and, when progress is shown, a status line on
 * stderr is redrawn in place by a ticker thread. One mutex serialises log lines, warnings and
 * redraws so they never interleave on the terminal. StartStatisticsTimers and StopStatisticsTimers
 * pair around the thread, and the destructor stops it as well.
 */
#include "ConsoleView.h"

#include "ProgressLine.h"
#include "core/engine/RunStatistics.h"
#include "core/engine/SteadyTime.h"
#include "core/engine/Transfers.h"
#include "core/engine/journal/JournalFolder.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <sys/ioctl.h>
#include <unistd.h>

namespace karvel::cli {
namespace {

std::size_t TerminalWidth()
{
    // The width comes from the terminal behind stderr; 80 is used when stderr is no terminal or
    // reports zero columns.
    winsize size{};
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

} // namespace

ConsoleView::ConsoleView(RunState& state, bool showProgress) : m_state(state), m_showProgress(showProgress) {}

ConsoleView::~ConsoleView()
{
    StopStatisticsTimers();
}

void ConsoleView::ShowCurrentFileText(const std::string& text)
{
    if (!m_showProgress)
        return;
    std::lock_guard lock(m_mutex);
    // "\r\033[K" returns to the line start and erases the line, so the new text replaces the old
    // status line.
    std::fprintf(stderr, "\r\033[K%s", text.c_str());
    std::fflush(stderr);
    m_lineShown = true;
}

void ConsoleView::StartStatisticsTimers()
{
    // A second start while the ticker already runs does nothing.
    if (!m_showProgress || m_ticker.joinable())
        return;
    m_ticking = true;
    m_ticker = std::thread([this] { TickLoop(); });
}

void ConsoleView::StopStatisticsTimers()
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_ticking)
            return;
        m_ticking = false;
    }
    m_wake.notify_all();
    // The join happens outside the lock, which TickLoop must take to see m_ticking turn false and
    // leave.
    m_ticker.join();
    // The last figures stay on screen.
    std::lock_guard lock(m_mutex);
    if (m_lineShown)
        std::fputs("\n", stderr);
    m_lineShown = false;
}

void ConsoleView::RunStatisticsTimersOnce()
{
    if (!m_showProgress)
        return;
    std::lock_guard lock(m_mutex);
    TickFilesPerSecond(m_state);
    DrawLocked();
}

void ConsoleView::AppendLogLine(const std::string& line, bool)
{
    // Every line ends with a line break on the console, the last one included.
    std::lock_guard lock(m_mutex);
    // The status line is erased before the log line so the two never share a row; once output is
    // lost, later lines are dropped.
    ClearLocked();
    if (m_outputLost)
        return;
    // errno is cleared so that OutputLost sees this write's own error, or 0.
    errno = 0;
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout); // stdout is line-buffered: the line is written here
    if (std::ferror(stdout))
        OutputLost(errno);
}

void ConsoleView::OutputLost(int error)
{
    m_outputLost = true;
    m_state.StopRequested = true;
    std::fprintf(stderr, "karvel-sieve: the log cannot be written (%s): stopping\n",
                 error != 0 ? ApiErrorText(error).c_str() : "write error");
}

void ConsoleView::ShowWarning(const std::string& text)
{
    if (m_journalWarned && text.starts_with(journal::kNoJournalWarningStart))
        return;
    std::lock_guard lock(m_mutex);
    ClearLocked();
    // Flushing stdout first keeps earlier log lines ahead of the warning when both reach one
    // terminal.
    std::fflush(stdout);
    std::fprintf(stderr, "karvel-sieve: %s\n", text.c_str());
}

void ConsoleView::TickLoop()
{
    std::unique_lock lock(m_mutex);
    // nextSecond moves on by exactly 1000, so the per-second tick keeps its pace even though each
    // wait lasts about 75 ms.
    std::int64_t nextSecond = SteadyNowMilliseconds() + 1000;
    while (m_ticking) {
        m_wake.wait_for(lock, std::chrono::milliseconds(75), [this] { return !m_ticking; });
        if (!m_ticking)
            break;
        if (SteadyNowMilliseconds() >= nextSecond) {
            TickFilesPerSecond(m_state);
            nextSecond += 1000;
        }
        DrawLocked();
    }
}

void ConsoleView::DrawLocked()
{
    const std::string text = ProgressText(m_state, SteadyNowMilliseconds(), m_state.CurrentItem(), TerminalWidth());
    std::fprintf(stderr, "\r\033[K%s", text.c_str());
    std::fflush(stderr);
    m_lineShown = true;
}

void ConsoleView::ClearLocked()
{
    if (!m_lineShown)
        return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    m_lineShown = false;
}

} // namespace karvel::cli
