#include "Runner.h"

#include "ConsoleView.h"
#include "ExitCodes.h"
#include "core/engine/DryRun.h"
#include "core/engine/SieveRun.h"
#include "core/engine/Transfers.h"
#include "core/wizard/Messages.h"
#include "core/wizard/RunChecks.h"

#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>
#include <unistd.h>

namespace karvel::cli {
namespace {

RunState* g_interruptible = nullptr;

extern "C" void RequestStop(int)
{
    if (g_interruptible)
        g_interruptible->StopRequested = true; // lock-free atomic: safe in a signal handler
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

CheckResult CheckRequest(const SieveJob& job)
{
    if (auto refused = CheckSourcesGiven(job.Sources))
        return refused;
    for (const auto& source : job.Sources) {
        if (auto refused = CheckSourceIsDirectory(source))
            return refused;
    }
    if (auto refused = CheckSourcesPage(job.Sources, job.Destination))
        return refused;
    return CheckStart(job);
}

bool ConfirmMove(bool assumeYes)
{
    if (assumeYes)
        return true;
    if (!::isatty(STDIN_FILENO) || !::isatty(STDERR_FILENO)) {
        std::cerr << "karvel-sieve: --move asks before it moves anything; without a terminal, pass --yes.\n";
        return false;
    }
    std::cerr << WithoutCarriageReturns(MessageFor(MessageId::AskConfirmMove).text) << " [y/N] " << std::flush;
    std::string answer;
    std::getline(std::cin, answer);
    return !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y');
}

// With taken dates, which date named the bin: the one inside the file or the modification date.
std::string DateNote(const SieveJob& job, DateSource source)
{
    if (!job.UseDateTaken || job.DirectoryMode != DirectoryMode::ByDate)
        return {};
    switch (source) {
    case DateSource::Taken:
        return "date taken";
    case DateSource::Modified:
        return "date modified";
    case DateSource::None:
        break;
    }
    return "no date";
}

int DryRun(const SieveJob& job)
{
    bool anyRefused = false;
    PlanSieve(job, [&](const PlannedItem& item) {
        if (item.error != 0) {
            anyRefused = true;
            const std::string what = item.name.empty() ? item.source : item.name;
            std::printf("%s: cannot be read (%s)\n", what.c_str(), ApiErrorText(std::to_string(item.error)).c_str());
            return;
        }
        std::string note = DateNote(job, item.dateSource);
        if (!item.binIsSafe) {
            anyRefused = true;
            note += (note.empty() ? "" : "; ") + std::string("refused: not a single directory name");
        }
        const std::string suffix = note.empty() ? std::string() : " (" + note + ")";
        std::printf("%s -> %s%s\n", item.name.c_str(), item.bin.c_str(), suffix.c_str());
    });
    return anyRefused ? kExitFailed : kExitDone;
}

int Run(const SieveJob& job)
{
    RunState state;
    ConsoleView view(state, ::isatty(STDERR_FILENO) != 0);
    g_interruptible = &state;
    struct sigaction action
    {
    };
    action.sa_handler = RequestStop;
    action.sa_flags = SA_RESETHAND; // a second interrupt ends the program at once
    ::sigaction(SIGINT, &action, nullptr);

    SieveRun run(view, state);
    const RunOutcome outcome = run.Run(job);

    ::signal(SIGINT, SIG_DFL);
    g_interruptible = nullptr;
    if (outcome.stopped)
        return kExitStopped;
    return outcome.anyFailed ? kExitFailed : kExitDone;
}

} // namespace

int RunRequest(const RunnerRequest& request)
{
    if (const auto refused = CheckRequest(request.job)) {
        std::cerr << WithoutCarriageReturns(MessageFor(*refused).text) << "\n";
        return kExitRefused;
    }
    if (request.dryRun)
        return DryRun(request.job);
    if (request.job.MoveItems && !ConfirmMove(request.assumeYes))
        return kExitRefused;
    return Run(request.job);
}

} // namespace karvel::cli
