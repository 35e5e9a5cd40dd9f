#pragma once

// Carries out one request of karvel-sieve: the checks, the move question, then the run or
// the dry run. Returns the exit status.

#include "CommandLine.h"

namespace karvel::cli {

int RunRequest(const RunnerRequest& request);

} // namespace karvel::cli
