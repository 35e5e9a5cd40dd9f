/*
 * Tests that only bins the run itself created, and that end up empty, are deleted afterwards, and
 * how the count line is worded.
 */
#include "core/engine/EmptyBinCleanup.h"

#include "SieveFixture.h"

#include <gmock/gmock.h>

namespace karvel::test {
namespace {

using ::testing::Contains;
using Strings = std::vector<std::string>;

class EmptyBinCleanupTest : public SieveFixture
{
};

// 27 bins ("#" and 26 letters), less A and B which get files and Q which existed already, leave
// 24; the catch-all adds one more.
TEST_F(EmptyBinCleanupTest, RemovesTheEmptyBinsOfTheRunOnly)
{
    for (const bool catchAll : {false, true}) {
        SCOPED_TRACE(catchAll ? "catch-all" : "first character");
        // Each pass gets a fresh destination so the second does not see the first's bins.
        TempDir dst;
        MakeDirectory(dst / "Archive"); // not a bin: never touched
        MakeDirectory(dst / "Q");       // the user's, with a bin's name: stays, empty as it is
        WriteFile(source + "apple", "a");
        WriteFile(source + "berry", "b");
        SieveJob job = Job(DirectoryMode::AllLetters);
        job.Destination = dst.Path();
        job.UseCatchAll = catchAll;
        view.lines.clear();

        Run(job);

        EXPECT_THAT(view.Messages(), Contains(catchAll ? "25 directories are empty and have been deleted."
                                                       : "24 directories are empty and have been deleted."));
        EXPECT_EQ(ListNames(dst.Path()), (Strings{"A", "Archive", "B", "Q"}));
    }
}

TEST_F(EmptyBinCleanupTest, AFileOnABinsNameCountsAsAbsentAndTheWalkGoesOn)
{
    MakeDirectory(destination + "A");
    WriteFile(destination + "B", "a file where a bin should be");
    MakeDirectory(destination + "C");
    BinCache cache;
    for (const char* name : {"A", "B", "C"})
        cache.Add(name);

    // Only A and C are removed, yet 3 is returned: the file on B's name is counted as a missing
    // bin, kept, and reported in no message.
    EXPECT_EQ(DeleteEmptyDirectories(destination, cache, view), 3); // as a missing bin is counted

    EXPECT_EQ(view.Messages(), Strings{});
    EXPECT_EQ(ListNames(destination), (Strings{"B"}));
    EXPECT_EQ(ReadFile(destination + "B"), "a file where a bin should be");
}

TEST_F(EmptyBinCleanupTest, ARunWithAFileOnABinsNameStillCleansUp)
{
    WriteFile(destination + "Q", "a file the user keeps");
    WriteFile(source + "apple", "a");

    Run(Job(DirectoryMode::Smart));

    // "#", 24 letters and "_Misc": the file "Q" is no bin this run made.
    EXPECT_THAT(view.Messages(), Contains("26 directories are empty and have been deleted."));
    EXPECT_EQ(ListNames(destination), (Strings{"A", "Q"}));
}

// ProcessFiles false leaves "_notes" in place, but its bin "_" is still made, so it is counted;
// "beta" fills B.
TEST_F(EmptyBinCleanupTest, AnItemLeftWhereItIsStillNamesItsBin)
{
    WriteFile(source + "_notes", "n");
    MakeDirectory(source + "beta");
    SieveJob job = Job(DirectoryMode::Smart);
    job.UseCatchAll = false;
    job.ProcessFiles = false;

    Run(job);

    // "#", "A" to "Z" but "B", and "_", made for "_notes" although the file stays.
    EXPECT_THAT(view.Messages(), Contains("27 directories are empty and have been deleted."));
    EXPECT_EQ(ListNames(destination), (Strings{"B"}));
    EXPECT_TRUE(Exists(source + "_notes"));
}

// A count of 1 takes the singular wording.
TEST(CleanupCountLine, GroupsDigitsAsTheLocaleDoes)
{
    EXPECT_EQ(CleanupCountLine(0), "0 directories are empty and have been deleted.");
    EXPECT_EQ(CleanupCountLine(1), "1 directory is empty and has been deleted.");
    EXPECT_EQ(CleanupCountLine(1234), "1,234 directories are empty and have been deleted.");
}

} // namespace
} // namespace karvel::test
