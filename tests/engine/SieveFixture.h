/*
 * Every test gets a fresh temporary root with empty src/ and dst/ folders, a recording view and a
 * run state; Job builds a job over these folders and Run hands all three to RunSieve.
 */
#pragma once

// A source and a destination in one temporary directory, and a run over them.

#include "core/engine/SieveRun.h"
#include "tests/support/RecordingRunView.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

namespace karvel::test {

class SieveFixture : public ::testing::Test
{
protected:
    SieveFixture()
    {
        MakeDirectory(source);
        MakeDirectory(destination);
    }

    SieveJob Job(DirectoryMode mode = DirectoryMode::Smart, bool move = false) const
    {
        SieveJob job;
        job.DirectoryMode = mode;
        job.MoveItems = move;
        job.Sources = {source};
        job.Destination = destination;
        return job;
    }

    RunOutcome Run(const SieveJob& job) { return RunSieve(view, state, job); }

    TempDir root;
    // These are declared after root, so root already exists when the paths are built from it.
    std::string source = root / "src/";
    std::string destination = root / "dst/";
    RecordingRunView view;
    RunState state;
};

} // namespace karvel::test
