// A destination, or its bins, on a read-only mount.

#include "ContentManifest.h"
#include "FaultFixtures.h"
#include "tests/support/TempDir.h"

#include <optional>

using namespace karvel::test;

namespace {

// source must end in a separator, since names are appended directly. The four items are one folder
// and files starting with a letter, a digit and '~', matching the bins A, #, _Misc and B that
// ReadOnlyBins mounts.
void MakeItems(const std::string& source)
{
    WriteFile(source + "apple.txt", "apple");
    WriteFile(source + "7 days.txt", "seven");
    WriteFile(source + "~tilde.txt", "tilde");
    MakeDirectory(source + "Bravo");
    WriteFile(source + "Bravo/inside.txt", "inside");
}

TEST(ReadOnlyDestination, WritabilityProbeRefusesBeforeAnythingIsMade)
{
    KARVEL_SKIP_UNLESS_ROOT("bind-mount a directory read-only");
    TempDir source, destination;
    MakeItems(source.Path());
    // The mount is made before the manifest, so the manifest records the tree as the runner will
    // find it.
    const ScratchMount readOnly = ScratchMount::ReadOnlyBind(destination.Path());
    const ContentManifest manifest({source.Path()}, destination.Path());

    // Both modes run against the same mount; after the first refusal the tree must be unchanged
    // for the second run to mean anything.
    for (const bool move : {false, true}) {
        const RunnerResult result = RunSieve(SieveArguments({source.Path()}, destination.Path(), move));
        EXPECT_EQ(result.exitCode, 2) << result.out << result.err;
        EXPECT_NE(result.err, "");
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(Joined(manifest.Check({move ? TransferMode::Move : TransferMode::Copy})), "");
        // Not even an empty bin may be made, so the refusal comes before any write.
        EXPECT_TRUE(ListNames(destination.Path()).empty());
    }
}

TEST(ReadOnlySource, MoveLeavesEveryItemWholeInItsSourceOnly)
{
    KARVEL_SKIP_UNLESS_ROOT("bind-mount a directory read-only");
    // The mount holds the source: a source that is itself a mount point is refused as a root.
    TempDir outer, destination;
    const std::string source = outer / "source/";
    MakeDirectory(source);
    MakeItems(source);
    // outer is mounted rather than source, so source lies inside a read-only mount without being a
    // mount point itself.
    const ScratchMount readOnly = ScratchMount::ReadOnlyBind(outer.Path());
    const ContentManifest manifest({source}, destination.Path());

    const RunnerResult result = RunSieve(SieveArguments({source}, destination.Path(), true));

    EXPECT_EQ(Joined(manifest.Check({TransferMode::Move})), "");
    // All four items of MakeItems stay in the source, since none can be removed from the read-only
    // mount.
    EXPECT_EQ(manifest.ItemsNotTakenIn().size(), 4u);
    ExpectTruthfulReport(manifest.ItemsNotTakenIn(), result);
}

class ReadOnlyBins : public ::testing::TestWithParam<bool>
{
};

TEST_P(ReadOnlyBins, EveryTransferFailsAndIsLoggedNothingLost)
{
    KARVEL_SKIP_UNLESS_ROOT("bind-mount the bins read-only");
    const bool move = GetParam();
    TempDir source, destination;
    MakeItems(source.Path());
    // The vector keeps all four mounts alive through the run and the checks.
    std::vector<ScratchMount> readOnly;
    // Each bin exists before it is mounted, so the runner finds it there and cannot write in it.
    for (const char* bin : {"A", "#", "_Misc", "B"}) {
        MakeDirectory(destination / bin);
        readOnly.push_back(ScratchMount::ReadOnlyBind(destination / bin));
    }
    const ContentManifest manifest({source.Path()}, destination.Path());

    const RunnerResult result = RunSieve(SieveArguments({source.Path()}, destination.Path(), move));

    EXPECT_EQ(Joined(manifest.Check({move ? TransferMode::Move : TransferMode::Copy})), "");
    EXPECT_EQ(manifest.ItemsNotTakenIn().size(), 4u);
    ExpectTruthfulReport(manifest.ItemsNotTakenIn(), result);
}

INSTANTIATE_TEST_SUITE_P(Faults, ReadOnlyBins, ::testing::Values(false, true),
                         [](const auto& test) { return test.param ? "Move" : "Copy"; });

} // namespace

namespace {

// A read-only file copied by an earlier run, loose or inside a folder, is the same file on
// the next run: found in place, not refused. A different read-only file there is refused.
TEST(ReadOnlyCopies, FoundInPlaceOnTheNextRunNotRefused)
{
    TempDir source, destination;
    WriteFile(source / "apple.txt", "apple");
    MakeDirectory(source / "Bravo");
    WriteFile(source / "Bravo/inside.txt", "inside");
    WriteFile(source / "cherry.txt", "cherry");
    for (const char* file : {"apple.txt", "Bravo/inside.txt", "cherry.txt"})
        SetMode(source / file, 0444);
    // This first run is a precondition, and it leaves 0444 copies in the bins.
    ASSERT_EQ(RunSieve(SieveArguments({source.Path()}, destination.Path(), false)).exitCode, 0);
    // The copy is made writable, changed and made read-only again, so cherry.txt differs from its
    // source but is still read-only.
    SetMode(destination / "C/cherry.txt", 0644);
    WriteFile(destination / "C/cherry.txt", "someone else's cherry");
    SetMode(destination / "C/cherry.txt", 0444);
    const ContentManifest manifest({source.Path()}, destination.Path());

    const RunnerResult again = RunSieve(SieveArguments({source.Path()}, destination.Path(), false));

    // The other two read-only copies match their sources and are found in place; only cherry.txt
    // fails.
    EXPECT_EQ(again.exitCode, 1) << again.out;
    EXPECT_EQ(again.ErrorLines(), std::vector<std::string>{"CopyFile Error (Access Denied) on cherry.txt"})
        << again.out;
    EXPECT_EQ(Joined(manifest.Check({TransferMode::Copy})), "");
    // The refused file keeps its own content and is not overwritten.
    EXPECT_EQ(ReadFile(destination / "C/cherry.txt"), "someone else's cherry");
}

} // namespace
