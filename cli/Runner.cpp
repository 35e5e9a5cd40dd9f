/*
 * Carries out a parsed request. --history lists kept runs and --undo takes one back. Otherwise the
 * job is checked, then planned as a dry run or run once or as a watch. Refusals print one line and
 * return kExitRefused, and a stdout that stops taking output ends a listing or plan as stopped.
 * During a run or undo, StopSignals points SIGINT, SIGTERM and SIGHUP at the RunState's
 * StopRequested through a global pointer, so the work stops and the caller reports it.
 */
#include "Runner.h"

#include "ConsoleView.h"
#include "ExitCodes.h"
#include "RefusalText.h"
#include "core/engine/DryRun.h"
#include "core/engine/RunLog.h"
#include "core/engine/SieveRun.h"
#include "core/engine/Transfers.h"
#include "core/engine/journal/JournalFolder.h"
#include "core/engine/journal/RunJournal.h"
#include "core/engine/undo/UndoRun.h"
#include "core/engine/watch/SourceWatch.h"
#include "core/engine/watch/WatchRun.h"
#include "core/wizard/Messages.h"
#include "core/wizard/RunChecks.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace karvel::cli {
namespace {

// Set only while a StopSignals object lives; while it is null the handler leaves every run alone.
RunState* g_interruptible = nullptr;
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void RequestStop(int)
{
    if (g_interruptible)
        g_interruptible->StopRequested = true; // lock-free atomic: safe in a signal handler
    watch::WakeWatch();                        // a watch waiting for items hears it at once
}

std::string WithoutCarriageReturns(std::string_view text)
{
    std::string out;
    for (char c : text) {
        if (c != '\r')
            out.push_back(c);
    }
    return out;
}

// What refused the input, and the path it is about.
struct Refusal
{
    MessageId id;
    std::string path{};
    int error = 0;
};

// A path as the user gave it, without the "/" the job's paths end with.
std::string AsGiven(std::string path)
{
    // Trailing slashes are dropped, but a lone "/" is kept, so the root still shows as "/".
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::optional<Refusal> CheckRequest(const SieveJob& job)
{
    // The checks run in this order and the first refusal wins: sources given, each source a
    // directory, destination given, destination writable, then CheckStart.
    if (auto refused = CheckSourcesGiven(job.Sources))
        return Refusal{*refused};
    for (const auto& source : job.Sources) {
        if (auto refused = CheckSourceIsDirectory(source)) {
            struct stat st;
            // A fresh stat gives the reason: its errno when the path cannot be reached, or ENOTDIR
            // when it exists but is no directory.
            return Refusal{*refused, AsGiven(source), ::stat(source.c_str(), &st) != 0 ? errno : ENOTDIR};
        }
    }
    if (auto refused = CheckDestinationGiven(job.Destination))
        return Refusal{*refused};
    // errno is cleared so that a value left by an earlier call is not reported as the
    // destination's reason.
    errno = 0;
    if (auto refused = CheckDestinationWritable(job.Destination))
        return Refusal{*refused, AsGiven(job.Destination), errno};
    if (auto refused = CheckStart(job)) {
        Refusal refusal{*refused};
        for (const auto& source : job.Sources) {
            // For a root refusal each source is checked alone to name the root one; if several are
            // roots, the last one is named.
            if (*refused == MessageId::WarnRootSource && CheckNoRootSource({source}))
                refusal.path = AsGiven(source);
        }
        return refusal;
    }
    return std::nullopt;
}

// Standard output as long as a reader takes it: the first write error, with its errno taken
// at once (later calls change errno).
class OutputWatch final
{
public:
    bool Lost()
    {
        // Only the first error is kept; when errno is 0 after the failed write, EIO is recorded
        // instead.
        if (m_error == 0 && std::ferror(stdout))
            m_error = errno != 0 ? errno : EIO;
        return m_error != 0;
    }
    // After the last line: the rest written out; true, and said on stderr, when output was lost.
    bool LostAtEnd()
    {
        // A failing flush counts too, since lines can still wait in the buffer when stdout is a
        // pipe or file.
        if (!Lost() && std::fflush(stdout) != 0)
            m_error = errno != 0 ? errno : EIO;
        if (m_error != 0)
            std::fprintf(stderr, "karvel-sieve: the output cannot be written (%s)\n", ApiErrorText(m_error).c_str());
        return m_error != 0;
    }

private:
    int m_error = 0;
};

bool ConfirmMove(bool assumeYes)
{
    if (assumeYes)
        return true;
    // The question needs a terminal on both stdin and stderr; piped or scripted runs must pass
    // --yes.
    if (!::isatty(STDIN_FILENO) || !::isatty(STDERR_FILENO)) {
        std::cerr << "karvel-sieve: --move asks before it moves anything; without a terminal, pass --yes.\n";
        return false;
    }
    std::cerr << WithoutCarriageReturns(MessageFor(MessageId::AskConfirmMove).text) << " [y/N] " << std::flush;
    std::string answer;
    std::getline(std::cin, answer);
    // Only an answer starting with y or Y agrees; an empty line or end of input counts as No.
    return !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y');
}

int DryRun(const SieveJob& job)
{
    bool anyRefused = false;
    OutputWatch output;
    // Unreadable items and bins that are no single directory name make the exit status 1 but do
    // not end the plan.
    PlanSieve(job, [&](const PlannedItem& item) {
        if (output.Lost())
            return; // nobody reads on: the rest of the plan goes unsaid
        if (item.error != 0) {
            anyRefused = true;
            const std::string what = EscapeForLog(item.name.empty() ? item.source : item.name);
            std::printf("%s: cannot be read (%s)\n", what.c_str(), ApiErrorText(item.error).c_str());
            output.Lost();
            return;
        }
        std::string note = DateNote(job, item);
        if (!item.binIsSafe) {
            anyRefused = true;
            note += (note.empty() ? "" : "; ") + std::string("refused: not a single directory name");
        }
        const std::string suffix = note.empty() ? std::string() : " (" + note + ")";
        std::printf("%s -> %s%s\n", EscapeForLog(item.name).c_str(), EscapeForLog(item.bin).c_str(), suffix.c_str());
        output.Lost();
    });
    // A lost stdout outranks refused items and ends as stopped (130).
    if (output.LostAtEnd())
        return kExitStopped;
    return anyRefused ? kExitFailed : kExitDone;
}

// timeout, systemd and cron stop a job with SIGTERM, a closed terminal sends SIGHUP: each
// stops the work as Ctrl-C does, so that the log and the cleanup are not lost.
class StopSignals final
{
public:
    explicit StopSignals(RunState& state)
    {
        g_interruptible = &state;
        struct sigaction action
        {
        };
        // The handlers last only as long as this object; SA_RESTART lets calls interrupted by the
        // signal carry on.
        action.sa_handler = RequestStop;
        action.sa_flags = SA_RESETHAND | SA_RESTART; // a second one ends the program at once
        for (const int signal : kStopSignals)
            ::sigaction(signal, &action, nullptr);
    }
    ~StopSignals()
    {
        for (const int signal : kStopSignals)
            ::signal(signal, SIG_DFL);
        g_interruptible = nullptr;
    }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;
};

// A run, or with settleSeconds a watch, which ends only by a stop and so as a stopped run.
int Run(const SieveJob& job, bool journalWarned, std::optional<int> settleSeconds)
{
    RunState state;
    ConsoleView view(state, ::isatty(STDERR_FILENO) != 0);
    if (journalWarned)
        view.JournalWarningGiven();
    RunOutcome outcome;
    {
        const StopSignals signals(state);
        // The watch takes its settle time in milliseconds: 5 seconds becomes 5000.
        outcome = settleSeconds ? watch::RunWatch(view, state, job, {std::int64_t{*settleSeconds} * 1000})
                                : RunSieve(view, state, job);
    }
    // stdout is flushed first so the log lines come before the stopped line on a shared terminal.
    if (outcome.stopped) {
        std::fflush(stdout);
        const int taken = state.ItemsProcessed;
        if (settleSeconds)
            std::fprintf(stderr, "stopped: watching ended; %d %s taken\n", taken,
                         taken == 1 ? "item was" : "items were");
        else
            std::fprintf(stderr, "stopped: %d of %d items were taken\n", taken, static_cast<int>(state.ItemsTotal));
        return kExitStopped;
    }
    return outcome.anyFailed ? kExitFailed : kExitDone;
}

int History()
{
    OutputWatch output;
    for (const RunSummary& run : ListRunHistory()) {
        std::string sources;
        for (const auto& source : run.sources)
            sources += (sources.empty() ? "" : ", ") + EscapeForLog(source);
        std::string marks;
        if (run.running)
            marks += run.watch ? "  (watching)" : "  (running)";
        else if (run.watch)
            marks += "  (watch)";
        if (run.damaged)
            marks += "  (damaged)";
        if (run.undone)
            marks += "  (undone)";
        std::printf("%s  %s  %s -> %s  %s by %s  %d items%s\n", run.id.c_str(), FormatRunTime(run.time).c_str(),
                    sources.c_str(), EscapeForLog(run.destination).c_str(), run.move ? "move" : "copy",
                    DirectoryModeName(run.mode), static_cast<int>(run.itemsDone), marks.c_str());
        // The listing ends at the first lost write; LostAtEnd then reports it and the exit status
        // is 130.
        if (output.Lost())
            break;
    }
    return output.LostAtEnd() ? kExitStopped : kExitDone;
}

bool ConfirmUndo(bool assumeYes, const RunSummary& run)
{
    if (assumeYes)
        return true;
    if (!::isatty(STDIN_FILENO) || !::isatty(STDERR_FILENO)) {
        std::cerr << "karvel-sieve: --undo asks before it changes anything; without a terminal, pass --yes.\n";
        return false;
    }
    std::cerr << UndoQuestionText(run) << " [y/N] " << std::flush;
    std::string answer;
    std::getline(std::cin, answer);
    return !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y');
}

int Undo(const RunnerRequest& request)
{
    // An empty id asks FindRun for the newest kept run, which is what --undo without a value
    // gives.
    const auto run = FindRun(*request.undo);
    if (!run) {
        std::cerr << "karvel-sieve: "
                  << (request.undo->empty() ? std::string("no run is kept") : "no run " + *request.undo + " is kept")
                  << " (see --history)\n";
        return kExitRefused;
    }
    // A dry run changes nothing, so it asks nothing.
    if (!request.dryRun && !ConfirmUndo(request.assumeYes, *run))
        return kExitRefused;
    RunState state;
    ConsoleView view(state, ::isatty(STDERR_FILENO) != 0);
    UndoOutcome outcome;
    {
        const StopSignals signals(state);
        outcome = RunUndo(view, state, {run->id, request.dryRun, request.undoSince});
    }
    if (outcome.stopped) {
        std::fflush(stdout);
        std::fprintf(stderr, "stopped: run --undo %s again to finish\n", run->id.c_str());
        return kExitStopped;
    }
    return outcome.anyFailed ? kExitFailed : kExitDone;
}

} // namespace

int RunRequest(const RunnerRequest& request)
{
    // History and undo come first and skip the job checks, since neither sieves anything.
    if (request.history)
        return History();
    if (request.undo)
        return Undo(request);
    if (const auto refused = CheckRequest(request.job)) {
        std::cerr << "karvel-sieve: " << RefusalText(refused->id, EscapeForLog(refused->path), refused->error) << "\n";
        return kExitRefused;
    }
    if (request.dryRun)
        return DryRun(request.job);
    // Before the move question: whoever answers it knows the run cannot be taken back.
    const std::string noJournal = journal::JournalFolderProblem();
    if (!noJournal.empty())
        std::cerr << "karvel-sieve: " << journal::NoJournalWarning(noJournal) << "\n";
    if (request.job.MoveItems && !ConfirmMove(request.assumeYes))
        return kExitRefused;
    // The runner's journal warning is passed on so that the run does not print its own a second
    // time.
    return Run(request.job, !noJournal.empty(),
               request.watch ? std::optional<int>(request.settleSeconds) : std::nullopt);
}

} // namespace karvel::cli
