// Folders nested far deeper than any real tree: the run neither crashes nor runs out of
// descriptors; past the limit the item fails with its line, whole in its source, and the run
// still ends with its summary.

#include "FaultFixtures.h"
#include "tests/support/TempDir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace karvel::test;

namespace {

// A chain of folders "d/d/d/...", levels deep, made one descriptor at a time, with a file at
// the bottom.
void MakeChain(const std::string& top, int levels)
{
    MakeDirectory(top);
    int at = ::open(top.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(at, 0);
    for (int level = 1; level < levels; ++level) {
        ASSERT_EQ(::mkdirat(at, "d", 0755), 0) << level;
        const int next = ::openat(at, "d", O_RDONLY | O_DIRECTORY);
        ::close(at);
        ASSERT_GE(next, 0) << level;
        at = next;
    }
    const int file = ::openat(at, "bottom.txt", O_WRONLY | O_CREAT, 0644);
    ASSERT_EQ(::write(file, "deep", 4), 4);
    ::close(file);
    ::close(at);
}

// How many levels the chain at top has, and whether its bottom file is there.
int ChainLevels(const std::string& top, bool& bottom)
{
    int at = ::open(top.c_str(), O_RDONLY | O_DIRECTORY);
    int levels = at >= 0 ? 1 : 0;
    for (int next; at >= 0 && (next = ::openat(at, "d", O_RDONLY | O_DIRECTORY)) >= 0; ++levels) {
        ::close(at);
        at = next;
    }
    struct stat st;
    bottom = at >= 0 && ::fstatat(at, "bottom.txt", &st, 0) == 0;
    if (at >= 0)
        ::close(at);
    return levels;
}

// Removes a chain made by MakeChain (or a copy of a part of one) with one descriptor at a
// time: std::filesystem would hold one per level, and rm takes minutes at this depth.
void RemoveChain(const std::string& top)
{
    int at = ::open(top.c_str(), O_RDONLY | O_DIRECTORY);
    if (at < 0)
        return;
    int levels = 1;
    for (int next; (next = ::openat(at, "d", O_RDONLY | O_DIRECTORY)) >= 0; ++levels) {
        ::close(at);
        at = next;
    }
    ::unlinkat(at, "bottom.txt", 0);
    for (; levels > 1; --levels) {
        const int up = ::openat(at, "..", O_RDONLY | O_DIRECTORY);
        ::close(at);
        at = up;
        ::unlinkat(at, "d", AT_REMOVEDIR);
    }
    ::close(at);
    ::rmdir(top.c_str());
}

struct ChainsRemoved
{
    std::vector<std::string> tops;
    ~ChainsRemoved()
    {
        for (const auto& top : tops)
            RemoveChain(top);
    }
};

struct DeepCase
{
    int levels;
    bool move;
    bool across; // source on /dev/shm, destination on the disk
};

TEST(DeepTree, PastTheLimitTheItemFailsWholeAndTheRunEnds)
{
    const DeepCase cases[] = {{10'000, false, false}, {10'000, true, false},  {10'000, false, true},
                              {10'000, true, true},   {100'000, false, true}, {100'000, true, true}};
    for (const DeepCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.levels) + (c.move ? " move" : " copy") + (c.across ? " across" : ""));
        TempDir source("/dev/shm");
        TempDir destination(c.across ? "" : "/dev/shm");
        const ChainsRemoved removed{{source / "Deep", destination / "D/Deep"}};
        MakeChain(source / "Deep", c.levels);
        WriteFile(source / "apple.txt", "apple");

        const RunnerResult result = RunSieve(SieveArguments({source.Path()}, destination.Path(), c.move));

        // A rename takes a tree of any depth; a copy stops at the limit.
        const bool renamed = c.move && !c.across;
        EXPECT_EQ(result.exitCode, renamed ? 0 : 1) << result.err;
        EXPECT_EQ(result.LogHas("ShellCopy Error copying directory Deep."), !renamed) << result.out;
        EXPECT_TRUE(result.LogHas("Operation complete.")) << result.out;
        bool bottom = false;
        EXPECT_EQ(ChainLevels(renamed ? destination / "D/Deep" : source / "Deep", bottom), c.levels);
        EXPECT_TRUE(bottom);
        if (c.move && !renamed) { // nothing of it stands twice
            EXPECT_FALSE(Exists(destination / "D/Deep"));
        }
        EXPECT_EQ(ReadFile(destination / "A/apple.txt"), "apple");
    }
}

TEST(DeepTree, WithinTheLimitEveryLevelArrives)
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
