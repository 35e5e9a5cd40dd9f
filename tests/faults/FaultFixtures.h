#pragma once

// Real faults for the fault suite: small file systems that fill up, read-only mounts, the
// runner started as an unprivileged user or killed in the middle of its work.

#include "tests/support/ScratchMount.h"
#include "tests/support/SieveProcess.h"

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

// The arguments of a whole run: every source, the destination, copy or move (answered yes).
std::vector<std::string> SieveArguments(const std::vector<std::string>& sources, const std::string& destination,
                                        bool move, const std::vector<std::string>& extra = {});

// The bytes in use on the file system that holds path.
std::int64_t BytesUsed(const std::string& path);

// The log and the exit status tell the truth: status 0 and no error line when every item
// arrived; otherwise status 1 and an error line naming each item that did not.
void ExpectTruthfulReport(const std::vector<std::string>& notTakenIn, const RunnerResult& result);

} // namespace karvel::test
