#pragma once

// The options of karvel-sieve, turned into a job and the runner's own switches.

#include "core/engine/SieveJob.h"

#include <cstdint>
#include <optional>

namespace karvel::cli {

struct RunnerRequest
{
    SieveJob job;
    bool assumeYes = false; // answers the move question
    bool dryRun = false;
    bool history = false;              // list the kept runs
    std::optional<std::string> undo{}; // take back this run ("" for the newest)
    std::int64_t undoSince = 0;        // with undo: only what it took from then on (seconds since the epoch)
    bool watch = false;                // keep sorting new items as they arrive
    int settleSeconds = 5;             // with watch: an item unchanged this long has settled
};

struct ParsedCommandLine
{
    std::optional<RunnerRequest> request; // nothing: exit at once with exitCode
    int exitCode = 0;
};

// Prints help, version or usage itself where the command line asks for it or is wrong.
ParsedCommandLine ParseCommandLine(int argc, char** argv);

} // namespace karvel::cli
