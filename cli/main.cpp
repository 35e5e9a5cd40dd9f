// karvel-sieve: runs Karvel's sieve from the command line, with the same engine and log.

#include "CommandLine.h"
#include "Runner.h"

#include <clocale>
#include <csignal>
#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
    std::setlocale(LC_ALL, "");
    // A reader of the log that goes away (| head) must not kill a run between a copy and its
    // clean-up; the run goes on and finishes its work.
    std::signal(SIGPIPE, SIG_IGN);
    // Line by line on a terminal; in large blocks into a file or pipe. Flushed at exit.
    std::setvbuf(stdout, nullptr, ::isatty(STDOUT_FILENO) ? _IOLBF : _IOFBF, 1 << 16);

    const auto parsed = karvel::cli::ParseCommandLine(argc, argv);
    if (!parsed.request)
        return parsed.exitCode;
    return karvel::cli::RunRequest(*parsed.request);
}
