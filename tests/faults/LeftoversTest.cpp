// What a cut leaves under the runner's hidden temporary names in the bins is never taken for
// an item and goes with the next run; a leftover of a run still at work stays.

#include "ContentManifest.h"
#include "FaultFixtures.h"
#include "tests/support/TempDir.h"

#include <unistd.h>

using namespace karvel::test;

namespace {

TEST(Leftovers, NextRunRemovesThemAndNeverTakesThemForItems)
{
    TempDir source, destination;
    WriteFile(source / "alpha.txt", "alpha");
    MakeDirectory(destination / "A");
    MakeDirectory(destination / "B");
    // A staged copy, a half-built folder, and one of a run that is still going (this test).
    WriteFile(destination / "A/.karvel-4000001-7.part", "half of a copy");
    MakeDirectory(destination / "B/.karvel-4000001-8.part");
    MakeDirectory(destination / "B/.karvel-4000001-8.part/inner");
    WriteFile(destination / "B/.karvel-4000001-8.part/inner/file", "part of a folder");
    const std::string live = ".karvel-" + std::to_string(::getpid()) + "-1.part";
    WriteFile(destination / ("A/" + live), "still being written");
    // Not ours, though hidden: the user's own.
    WriteFile(destination / "A/.karvel-notes", "mine");

    const RunnerResult result = RunSieve(SieveArguments({source.Path()}, destination.Path(), false));

    ExpectTruthfulReport({}, result);
    EXPECT_FALSE(Exists(destination / "A/.karvel-4000001-7.part"));
    EXPECT_FALSE(Exists(destination / "B/.karvel-4000001-8.part"));
    EXPECT_TRUE(Exists(destination / ("A/" + live))); // this test program is one of ours, at work
    EXPECT_EQ(ReadFile(destination / "A/.karvel-notes"), "mine");
    EXPECT_EQ(ReadFile(destination / "A/alpha.txt"), "alpha");
}

} // namespace
