// karvel-sieve: runs Karvel's sieve from the command line, with the same engine and log.

#include "CommandLine.h"
#include "ExitCodes.h"
#include "Runner.h"
#include "core/system/StandardDescriptors.h"

#include <clocale>
#include <csignal>
#include <cstdio>

int main(int argc, char** argv)
{
    // Before anything opens a file: a journal must never become the log's descriptor.
    if (!karvel::FillClosedStandardDescriptors())
        return karvel::cli::kExitRefused;
    std::setlocale(LC_ALL, "");
    // A reader of the log that goes away (| head) must not kill a run between a copy and its
    // clean-up; the run goes on and finishes its work.
    std::signal(SIGPIPE, SIG_IGN);
    // Line by line, into a file or a pipe too: a reader (| tee, a journal) sees each line as it
    // happens, and a run that is killed leaves every line it wrote.
    std::setvbuf(stdout, nullptr, _IOLBF, 1 << 16);

    const auto parsed = karvel::cli::ParseCommandLine(argc, argv);
    if (!parsed.request)
        return parsed.exitCode;
    return karvel::cli::RunRequest(*parsed.request);
}
