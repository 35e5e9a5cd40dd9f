#pragma once

// Real faults for the fault suite: small file systems that fill up, read-only mounts, the
// runner started as an unprivileged user or killed in the middle of its work.

#include "tests/support/ScratchMount.h"

#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace karvel::test {

// A file of the given size whose bytes follow from seed, so that no two items are alike.
void WriteSizedFile(const std::string& path, std::int64_t bytes, unsigned seed);
// chmod of one path (links not followed for the mode's sake: they have none).
void SetMode(const std::string& path, unsigned mode);

// The runner at work, as a watcher sees it.
struct RunnerWatch
{
    int pid = 0;
    std::string logPath;

    bool LogHas(const std::string& text) const;
    // The runner has this file open (it is copying it now).
    bool HoldsOpen(const std::string& path) const;
};

struct RunnerOptions
{
    bool asNobody = false; // setpriv to nobody:nogroup without groups
    // Polled while the runner works; true sends SIGKILL.
    std::function<bool(const RunnerWatch&)> killWhen;
};

inline RunnerOptions AsNobody()
{
    RunnerOptions options;
    options.asNobody = true;
    return options;
}

inline RunnerOptions KillWhen(std::function<bool(const RunnerWatch&)> condition)
{
    RunnerOptions options;
    options.killWhen = std::move(condition);
    return options;
}

struct RunnerResult
{
    int exitCode = -1; // -1 when killed
    bool killed = false;
    std::string out; // the log
    std::string err;

    // The log's lines without their "[hh:mm:ss] " stamp.
    std::vector<std::string> LogLines() const;
    bool LogHas(const std::string& line) const;
    // Lines that report a failed item.
    std::vector<std::string> ErrorLines() const;
};

// Starts karvel-sieve with the arguments (no terminal, no input) and waits for it.
RunnerResult RunSieve(const std::vector<std::string>& arguments, const RunnerOptions& options = {});

// The arguments of a whole run: every source, the destination, copy or move (answered yes).
std::vector<std::string> SieveArguments(const std::vector<std::string>& sources, const std::string& destination,
                                        bool move, const std::vector<std::string>& extra = {});

// The bytes in use on the file system that holds path.
std::int64_t BytesUsed(const std::string& path);

// The log and the exit status tell the truth: status 0 and no error line when every item
// arrived; otherwise status 1 and an error line naming each item that did not.
void ExpectTruthfulReport(const std::vector<std::string>& notTakenIn, const RunnerResult& result);

} // namespace karvel::test
