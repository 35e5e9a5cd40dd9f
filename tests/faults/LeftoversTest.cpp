// What a cut leaves under the runner's hidden temporary names in the bins is never taken for
// an item and goes with the next run; a leftover of a run still at work stays, and so does
// anything of that name the runner did not make: a link, or another user's entry.

#include "ContentManifest.h"
#include "FaultFixtures.h"
#include "TreeSnapshot.h"
#include "tests/support/TempDir.h"

#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace karvel::test;

namespace {

constexpr const char* kDigits = "0123456789abcdef";

std::string Hidden(const std::string& run)
{
    return ".karvel-" + run + "-" + kDigits + ".part";
}

TEST(Leftovers, NextRunRemovesThemAndNeverTakesThemForItems)
{
    TempDir source, destination;
    WriteFile(source / "alpha.txt", "alpha");
    MakeDirectory(destination / "A");
    MakeDirectory(destination / "B");
    // A staged copy, a half-built folder, and one of a run that is still going (this test).
    WriteFile(destination / ("A/" + Hidden("4000001")), "half of a copy");
    MakeDirectory(destination / ("B/" + Hidden("4000001")));
    MakeDirectory(destination / ("B/" + Hidden("4000001") + "/inner"));
    WriteFile(destination / ("B/" + Hidden("4000001") + "/inner/file"), "part of a folder");
    const std::string live = Hidden("p" + std::to_string(::getpid()));
    WriteFile(destination / ("A/" + live), "still being written");
    // Not ours, though hidden: the user's own.
    WriteFile(destination / "A/.karvel-notes", "mine");

    const RunnerResult result = RunSieve(SieveArguments({source.Path()}, destination.Path(), false));

    ExpectTruthfulReport({}, result);
    EXPECT_FALSE(Exists(destination / ("A/" + Hidden("4000001"))));
    EXPECT_FALSE(Exists(destination / ("B/" + Hidden("4000001"))));
    EXPECT_TRUE(Exists(destination / ("A/" + live))); // this test program is one of ours, at work
    EXPECT_EQ(ReadFile(destination / "A/.karvel-notes"), "mine");
    EXPECT_EQ(ReadFile(destination / "A/alpha.txt"), "alpha");
}

// Root's run in a bin another user writes in: names of the leftover pattern that the user made
// (a folder, a link to root's private folder) are theirs and stay as they are; a leftover of a
// run whose journal is locked stays until that run is over; one of root's run that is over
// goes, though it has the owner of the file it copied.
TEST(Leftovers, OnlyOursAndOnlyOfRunsThatAreOver)
{
    KARVEL_SKIP_UNLESS_ROOT("give entries to another user");
    constexpr uid_t kOther = 12345;
    TempDir source, destination, secret, state;
    WriteFile(source / "alpha.txt", "alpha");
    WriteFile(secret / "private", "root's own");
    SetMode(secret / "private", 0600);
    MakeDirectory(destination / "A");
    SetMode(destination / "A", 0777);
    const std::string theirs = destination / ("A/" + Hidden("4000002"));
    MakeDirectory(theirs);
    WriteFile(theirs + "/their-file", "theirs");
    for (const std::string& path : {theirs, theirs + "/their-file"})
        ASSERT_EQ(::chown(path.c_str(), kOther, kOther), 0);
    const std::string link = destination / ("A/" + Hidden("4000003"));
    ASSERT_EQ(::symlink(secret.Path().c_str(), link.c_str()), 0);
    ASSERT_EQ(::lchown(link.c_str(), kOther, kOther), 0);
    // A run that is still going: its journal locked, as the run holds it.
    const std::string runs = state / "karvel/runs";
    MakeDirectory(state / "karvel");
    MakeDirectory(runs);
    SetMode(runs, 0700);
    const std::string going = "20990101-000000-test";
    WriteFile(runs + "/" + going + ".journal", "");
    const int journal = ::open((runs + "/" + going + ".journal").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(journal, LOCK_EX), 0);
    const std::string pending = destination / ("A/" + Hidden(going));
    MakeDirectory(pending);
    // Root's run that is over staged a copy with its source's owner (the other user's).
    const std::string over = "20990101-000001-test";
    WriteFile(runs + "/" + over + ".journal", "");
    const std::string staged = destination / ("A/" + Hidden(over));
    WriteFile(staged, "a copy of the other user's file, not yet named");
    ASSERT_EQ(::chown(staged.c_str(), kOther, kOther), 0);
    const std::string stateBefore = std::getenv("XDG_STATE_HOME") ? std::getenv("XDG_STATE_HOME") : "";
    ::setenv("XDG_STATE_HOME", state.Path().c_str(), 1);
    const Snapshot secretBefore = TakeSnapshot(secret.Path());
    const Snapshot theirsBefore = TakeSnapshot(theirs);

    const RunnerResult whileGoing = RunSieve(SieveArguments({source.Path()}, destination.Path(), false));
    const bool stayedWhileGoing = Exists(pending);
    ::close(journal); // that run is over
    const RunnerResult after = RunSieve(SieveArguments({source.Path()}, destination.Path(), false));
    ::setenv("XDG_STATE_HOME", stateBefore.c_str(), 1);

    ExpectTruthfulReport({}, whileGoing);
    EXPECT_EQ(Differences(secretBefore, TakeSnapshot(secret.Path())), "");
    EXPECT_EQ(Differences(theirsBefore, TakeSnapshot(theirs)), "");
    struct stat st;
    ASSERT_EQ(::lstat(theirs.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kOther);
    EXPECT_TRUE(Exists(link));
    EXPECT_TRUE(stayedWhileGoing);
    EXPECT_FALSE(Exists(staged));
    EXPECT_FALSE(Exists(pending)) << "a leftover of a run that is over goes";
    EXPECT_EQ(ReadFile(destination / "A/alpha.txt"), "alpha");
    EXPECT_EQ(after.exitCode, 0) << after.out;
}

} // namespace
