// Folders nested far deeper than any real tree: copied, moved and merged whole, in memory that
// does not grow with the depth beyond a small record per level, with few descriptors.

#include "FaultFixtures.h"
#include "FolderChain.h"
#include "tests/support/TempDir.h"

#include <cstdlib>
#include <fcntl.h>
#include <ostream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace karvel::test;

namespace {

struct DeepCase
{
    int levels;
    bool move;
    bool across; // source on /dev/shm, destination on the disk
    bool merge;  // the destination holds the chain already, without its bottom file
};

void PrintTo(const DeepCase& c, std::ostream* out)
{
    *out << c.levels << (c.move ? " move" : " copy") << (c.merge ? " into the chain there" : "")
         << (c.across ? " across" : " within");
}

std::string CaseName(const ::testing::TestParamInfo<DeepCase>& info)
{
    const DeepCase& c = info.param;
    return std::string(c.move ? "Move" : "Copy") + (c.merge ? "Into" : "") + std::to_string(c.levels) +
           (c.across ? "Across" : "Within");
}

// The runner's largest resident memory allowed for any depth tried here: a walk that kept a
// path per level would need gigabytes at 100,000 levels.
constexpr long kFlatMemoryKiB = 256 * 1024;

class DeepChain : public ::testing::TestWithParam<DeepCase>
{
};

TEST_P(DeepChain, EveryLevelArrivesInFlatMemoryWithFewDescriptors)
{
    const DeepCase& c = GetParam();
    TempDir source("/dev/shm");
    TempDir destination(c.across ? "" : "/dev/shm");
    const ChainsRemoved removed{{source / "Deep", destination / "D/Deep"}};
    MakeChain(source / "Deep", c.levels);
    if (c.merge) {
        MakeDirectory(destination / "D");
        MakeChain(destination / "D/Deep", c.levels, false);
    }
    WriteFile(source / "apple.txt", "apple");
    RunnerOptions fewDescriptors;
    fewDescriptors.openFiles = 64;
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer keeps freed memory aside (256 MB of it by default): not the runner's own.
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    const std::string before = sanitizer ? sanitizer : "";
    ::setenv("ASAN_OPTIONS", (before + (before.empty() ? "" : ":") + "quarantine_size_mb=0").c_str(), 1);
    const struct Restore
    {
        const std::string& value;
        ~Restore() { ::setenv("ASAN_OPTIONS", value.c_str(), 1); }
    } restore{before};
#endif

    const RunnerResult result = RunSieve(SieveArguments({source.Path()}, destination.Path(), c.move), fewDescriptors);

    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_TRUE(result.ErrorLines().empty()) << result.out;
    EXPECT_TRUE(result.LogHas("Operation complete.")) << result.out;
    EXPECT_LT(result.peakKiB, kFlatMemoryKiB);
    RecordProperty("peakKiB", std::to_string(result.peakKiB));
    bool bottom = false;
    EXPECT_EQ(ChainLevels(destination / "D/Deep", bottom), c.levels);
    EXPECT_TRUE(bottom);
    EXPECT_EQ(Exists(source / "Deep"), !c.move);
    if (!c.move) {
        EXPECT_EQ(ChainLevels(source / "Deep", bottom), c.levels);
        EXPECT_TRUE(bottom);
    }
    EXPECT_EQ(ReadFile(destination / "A/apple.txt"), "apple");
}

INSTANTIATE_TEST_SUITE_P(Levels, DeepChain,
                         ::testing::Values(DeepCase{10'000, false, false, false}, DeepCase{10'000, true, false, false},
                                           DeepCase{10'000, false, true, false}, DeepCase{10'000, true, true, false},
                                           DeepCase{10'000, true, false, true}, DeepCase{10'000, true, true, true},
                                           DeepCase{10'000, false, true, true}, DeepCase{100'000, false, false, false},
                                           DeepCase{100'000, false, true, false}, DeepCase{100'000, true, true, false},
                                           DeepCase{100'000, true, true, true}),
                         CaseName);

TEST(DeepTree, AFewHundredLevelsArriveWhole)
{
    for (const bool move : {false, true}) {
        SCOPED_TRACE(move ? "move" : "copy");
        TempDir source("/dev/shm");
        TempDir destination;
        const ChainsRemoved removed{{source / "Deep", destination / "D/Deep"}};
        MakeChain(source / "Deep", 250);

        const RunnerResult result = RunSieve(SieveArguments({source.Path()}, destination.Path(), move));

        EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
        bool bottom = false;
        EXPECT_EQ(ChainLevels(destination / "D/Deep", bottom), 250);
        EXPECT_TRUE(bottom);
        EXPECT_EQ(Exists(source / "Deep"), !move);
    }
}

} // namespace
