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

TEST_F(EmptyBinCleanupTest, RemovesTheEmptyBinsOfTheRunOnly)
{
    for (const bool catchAll : {false, true}) {
        SCOPED_TRACE(catchAll ? "catch-all" : "first character");
        TempDir dst;
        MakeDirectory(dst / "Archive"); // not a bin: never touched
        MakeDirectory(dst / "Q");       // an old empty directory with a bin's name goes too
        WriteFile(source + "apple", "a");
        WriteFile(source + "berry", "b");
        SieveJob job = Job(DirectoryMode::AllLetters);
        job.Destination = dst.Path();
        job.UseCatchAll = catchAll;
        view.lines.clear();

        Run(job);

        EXPECT_THAT(view.Messages(), Contains(catchAll ? "26 directories are empty and have been deleted."
                                                       : "25 directories are empty and have been deleted."));
        EXPECT_EQ(ListNames(dst.Path()), (Strings{"A", "Archive", "B"}));
    }
}

TEST_F(EmptyBinCleanupTest, ABinThatCannotBeListedEndsTheWalkWithItsErrorLine)
{
    MakeDirectory(destination + "A");
    WriteFile(destination + "B", "a file where a bin should be");
    MakeDirectory(destination + "C");
    BinCache cache;
    for (const char* name : {"A", "B", "C"})
        cache.Add(name);

    EXPECT_EQ(DeleteEmptyDirectories(destination, cache, view), 0);

    EXPECT_EQ(view.Messages(), (Strings{"ERROR DURING DeleteEmptyDirectories: Not a directory."}));
    EXPECT_EQ(ListNames(destination), (Strings{"B", "C"}));
}

TEST(CleanupCountLine, GroupsDigitsAsTheLocaleDoes)
{
    EXPECT_EQ(CleanupCountLine(0), "0 directories are empty and have been deleted.");
    EXPECT_EQ(CleanupCountLine(1234), "1,234 directories are empty and have been deleted.");
}

} // namespace
} // namespace karvel::test
