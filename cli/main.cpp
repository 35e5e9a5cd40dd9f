// karvel-sieve: runs Karvel's sieve from the command line, with the same engine and log.

#include "CommandLine.h"
#include "Runner.h"

#include <clocale>
#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
    std::setlocale(LC_ALL, "");
    // Line by line on a terminal; in large blocks into a file or pipe. Flushed at exit.
    std::setvbuf(stdout, nullptr, ::isatty(STDOUT_FILENO) ? _IOLBF : _IOFBF, 1 << 16);

    const auto parsed = karvel::cli::ParseCommandLine(argc, argv);
    if (!parsed.request)
        return parsed.exitCode;
    return karvel::cli::RunRequest(*parsed.request);
}
