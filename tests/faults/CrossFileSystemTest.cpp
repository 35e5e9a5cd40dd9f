// Moves of files and folders between /dev/shm and the disk, into bins that may already hold
// the folder.

#include "ContentManifest.h"
#include "FaultFixtures.h"
#include "tests/support/TempDir.h"

#include <unistd.h>

using namespace karvel::test;

namespace {

enum class Existing
{
    Nothing,
    FolderWithOtherFiles, // the move merges into it
    FolderWithSameName,   // one file of the moved folder is already there: it must stay put
};

struct CrossCase
{
    const char* label;
    bool fromShm; // source on /dev/shm and destination on the disk, or the other way round
    Existing existing;
};

// Named by its label in test listings.
void PrintTo(const CrossCase& c, std::ostream* out)
{
    *out << c.label;
}

class AcrossFileSystems : public ::testing::TestWithParam<CrossCase>
{
};

TEST_P(AcrossFileSystems, MoveKeepsEveryByteOnce)
{
    const CrossCase& c = GetParam();
    TempDir source(c.fromShm ? "/dev/shm" : "");
    TempDir destination(c.fromShm ? "" : "/dev/shm");
    if (!OnDifferentFileSystems(source.Path(), destination.Path()))
        GTEST_SKIP() << "/dev/shm is on the same file system as the temporary directory here";

    MakeDirectory(source / "Folder");
    MakeDirectory(source / "Folder/sub");
    MakeDirectory(source / "Folder/empty");
    WriteSizedFile(source / "Folder/sub/deep.bin", 300000, 3);
    WriteFile(source / "Folder/inner.txt", "inner");
    ASSERT_EQ(::symlink("inner.txt", (source / "Folder/to-inner").c_str()), 0);
    SetModifiedTime(source / "Folder/inner.txt", 2019, 5, 6);
    SetModifiedTime(source / "Folder/sub", 2018, 1, 2);
    WriteSizedFile(source / "file.bin", 2 << 20, 4);
    SetModifiedTime(source / "file.bin", 2020, 7, 8);
    if (c.existing != Existing::Nothing) {
        MakeDirectory(destination / "F");
        MakeDirectory(destination / "F/Folder");
        WriteFile(destination / "F/Folder/extra.txt", "was there before");
        if (c.existing == Existing::FolderWithSameName)
            WriteFile(destination / "F/Folder/inner.txt", "another inner, never replaced by a move");
    }
    const ContentManifest manifest({source.Path()}, destination.Path());

    const RunnerResult result = RunSieve(SieveArguments({source.Path()}, destination.Path(), true));

    const bool clash = c.existing == Existing::FolderWithSameName;
    EXPECT_EQ(Joined(manifest.Check({TransferMode::Move, false, !clash})), "");
    ExpectTruthfulReport(manifest.ItemsNotTakenIn(), result);
    if (clash) {
        EXPECT_TRUE(result.LogHas("ShellCopy Error copying directory Folder (File exists).")) << result.out;
        EXPECT_EQ(ReadFile(source / "Folder/inner.txt"), "inner");
    }
}

// A merge whose files outgrow one batch is flushed part way: what arrived went its way, the
// one file that may not replace its namesake stays in the source, and the folder fails once.
TEST(AcrossFileSystemsMerge, LargerThanABatchFailsOnceForWhatStays)
{
    TempDir source("/dev/shm");
    TempDir destination;
    if (!OnDifferentFileSystems(source.Path(), destination.Path()))
        GTEST_SKIP() << "/dev/shm is on the same file system as the temporary directory here";
    constexpr int kFiles = 2600;
    MakeDirectory(source / "Big");
    for (int i = 0; i < kFiles; ++i)
        WriteFile(source / ("Big/f" + std::to_string(i)), "file " + std::to_string(i));
    MakeDirectory(source / "Big/sub");
    WriteFile(source / "Big/sub/new.txt", "new below");
    MakeDirectory(destination / "B");
    MakeDirectory(destination / "B/Big");
    WriteFile(destination / "B/Big/f1300", "stood there first");
    RunnerOptions fewDescriptors; // a batch holds a quarter of them: 64 files
    fewDescriptors.openFiles = 256;

    const RunnerResult result = RunSieve(SieveArguments({source.Path()}, destination.Path(), true), fewDescriptors);

    EXPECT_EQ(result.exitCode, 1) << result.out;
    EXPECT_EQ(result.ErrorLines(), std::vector<std::string>{"ShellCopy Error copying directory Big (File exists)."})
        << result.out;
    EXPECT_EQ(ReadFile(destination / "B/Big/f1300"), "stood there first");
    EXPECT_EQ(ReadFile(source / "Big/f1300"), "file 1300");
    EXPECT_EQ(ListNames(source / "Big"), std::vector<std::string>{"f1300"});
    EXPECT_EQ(ReadFile(destination / "B/Big/sub/new.txt"), "new below");
    int arrived = 0;
    for (int i = 0; i < kFiles; ++i)
        arrived += i != 1300 && ReadFile(destination / ("B/Big/f" + std::to_string(i))) == "file " + std::to_string(i);
    EXPECT_EQ(arrived, kFiles - 1);
}

// Two sources holding a folder of one name, into a bin on another file system: the second
// merges into the first's, which waits for no flush to be found there.
class SharedFolderName : public ::testing::TestWithParam<bool>
{
};

TEST_P(SharedFolderName, SecondSourceMergesIntoTheFirstsFolder)
{
    const bool move = GetParam();
    TempDir first("/dev/shm");
    TempDir second("/dev/shm");
    TempDir destination;
    if (!OnDifferentFileSystems(first.Path(), destination.Path()))
        GTEST_SKIP() << "/dev/shm is on the same file system as the temporary directory here";
    for (const TempDir* source : {&first, &second}) {
        MakeDirectory(*source / "Pics");
        MakeDirectory(*source / "Pics/trip");
    }
    WriteFile(first / "Pics/a.jpg", "first a");
    WriteFile(first / "Pics/trip/t1.jpg", "first t1");
    WriteFile(second / "Pics/b.jpg", "second b");
    WriteFile(second / "Pics/trip/t2.jpg", "second t2");

    const RunnerResult result = RunSieve(SieveArguments({first.Path(), second.Path()}, destination.Path(), move));

    EXPECT_EQ(result.exitCode, 0) << result.out;
    EXPECT_EQ(ReadFile(destination / "P/Pics/a.jpg"), "first a");
    EXPECT_EQ(ReadFile(destination / "P/Pics/b.jpg"), "second b");
    EXPECT_EQ(ReadFile(destination / "P/Pics/trip/t1.jpg"), "first t1");
    EXPECT_EQ(ReadFile(destination / "P/Pics/trip/t2.jpg"), "second t2");
    EXPECT_EQ(Exists(first / "Pics") || Exists(second / "Pics"), !move);
}

INSTANTIATE_TEST_SUITE_P(Faults, SharedFolderName, ::testing::Bool(),
                         [](const auto& test) { return std::string(test.param ? "Move" : "Copy"); });

INSTANTIATE_TEST_SUITE_P(Faults, AcrossFileSystems,
                         ::testing::Values(CrossCase{"ShmToDisk", true, Existing::Nothing},
                                           CrossCase{"DiskToShm", false, Existing::Nothing},
                                           CrossCase{"ShmToDiskMerging", true, Existing::FolderWithOtherFiles},
                                           CrossCase{"DiskToShmMerging", false, Existing::FolderWithOtherFiles},
                                           CrossCase{"ShmToDiskClashing", true, Existing::FolderWithSameName},
                                           CrossCase{"DiskToShmClashing", false, Existing::FolderWithSameName}),
                         [](const auto& test) { return std::string(test.param.label); });

} // namespace
