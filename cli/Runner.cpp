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

int DryRun(const SieveJob& job)
{
    bool anyRefused = false;
    PlanSieve(job, [&](const PlannedItem& item) {
        if (item.error != 0) {
            anyRefused = true;
            const std::string what = item.name.empty() ? item.source : item.name;
            std::printf("%s: cannot be read (%s)\n", what.c_str(), ApiErrorText(item.error).c_str());
        } else if (!item.binIsSafe) {
            anyRefused = true;
            std::printf("%s -> %s (refused: not a single directory name)\n", item.name.c_str(), item.bin.c_str());
        } else {
            std::printf("%s -> %s\n", item.name.c_str(), item.bin.c_str());
        }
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

    const RunOutcome outcome = RunSieve(view, state, job);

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
