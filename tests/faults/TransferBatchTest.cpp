// Copies and moves across file systems that reach the disk in batches: nothing is named before
// the batch's flush, and what happens to a source between its copy and that flush.

#include "core/engine/TransferBatch.h"

#include "FaultFixtures.h"
#include "tests/support/TempDir.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace karvel::test;

namespace {

void Append(const std::string& path, const std::string& more)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, more.data(), more.size()), static_cast<ssize_t>(more.size()));
    ::close(fd);
}

TEST(TransferBatch, SourcesGoOnlyAtTheFlushAndNothingWrittenMeanwhileIsLost)
{
    TempDir source("/dev/shm"), destination;
    if (!OnDifferentFileSystems(source.Path(), destination.Path()))
        GTEST_SKIP() << "/dev/shm is on the same file system as the temporary directory here";
    for (const char* name : {"kept.txt", "grown.log", "gone.txt"})
        WriteFile(source / name, std::string("data of ") + name);

    karvel::TransferBatch moves;
    for (const char* name : {"kept.txt", "grown.log", "gone.txt"})
        ASSERT_EQ(moves.Move(source / name, destination / name), 0) << name;
    // Nothing named at the target yet, every source still in place until the flush.
    EXPECT_TRUE(ListNames(destination.Path()).empty());
    for (const char* name : {"kept.txt", "grown.log", "gone.txt"})
        EXPECT_TRUE(Exists(source / name)) << name;
    Append(source / "grown.log", ", and a line written after its copy");
    ASSERT_EQ(::unlink((source / "gone.txt").c_str()), 0);

    const auto failures = moves.Flush();

    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].source, source / "grown.log");
    EXPECT_EQ(failures[0].error, EAGAIN);
    EXPECT_EQ(ReadFile(source / "grown.log"), "data of grown.log, and a line written after its copy");
    EXPECT_FALSE(Exists(destination / "grown.log"));
    EXPECT_EQ(ListNames(source.Path()), std::vector<std::string>{"grown.log"});
    EXPECT_EQ(ReadFile(destination / "kept.txt"), "data of kept.txt");
    EXPECT_EQ(ReadFile(destination / "gone.txt"), "data of gone.txt"); // the one file left of it
    EXPECT_TRUE(moves.Empty());
}

TEST(TransferBatch, ManyFilesAcrossFileSystemsAllArriveAndLeaveTheirSource)
{
    TempDir source("/dev/shm"), destination;
    if (!OnDifferentFileSystems(source.Path(), destination.Path()))
        GTEST_SKIP() << "/dev/shm is on the same file system as the temporary directory here";
    // More files than one flush takes, in one letter, so that the run flushes in the middle.
    const int count = 2500;
    for (int i = 0; i < count; ++i)
        WriteFile(source / ("m" + std::to_string(i)), "file " + std::to_string(i));

    const RunnerResult result = RunSieve(SieveArguments({source.Path()}, destination.Path(), true));

    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_TRUE(result.ErrorLines().empty()) << result.out;
    EXPECT_TRUE(ListNames(source.Path()).empty());
    const auto arrived = ListNames(destination / "M");
    ASSERT_EQ(arrived.size(), static_cast<std::size_t>(count));
    for (int i = 0; i < count; i += 499)
        EXPECT_EQ(ReadFile(destination / ("M/m" + std::to_string(i))), "file " + std::to_string(i));
}

// One batch holds the files of several sources: each is named relative to its own source,
// which must still be reachable when the batch is flushed after that source's listing ended.
// A twin a cut left in a bin lets its source go; a different file of that name stays put.
TEST(TransferBatch, OneBatchAcrossSeveralSourcesWithTwinsAndClashes)
{
    TempDir first("/dev/shm"), second("/dev/shm"), destination;
    if (!OnDifferentFileSystems(first.Path(), destination.Path()))
        GTEST_SKIP() << "/dev/shm is on the same file system as the temporary directory here";
    for (int i = 0; i < 5; ++i) {
        WriteFile(first / ("a" + std::to_string(i)), "first " + std::to_string(i));
        WriteFile(second / ("b" + std::to_string(i)), "second " + std::to_string(i));
    }
    MakeDirectory(destination / "A");
    MakeDirectory(destination / "B");
    WriteFile(destination / "A/a1", "first 1"); // a twin: same bytes, time and modes
    SetModifiedTime(first / "a1", 2021, 3, 4);
    SetModifiedTime(destination / "A/a1", 2021, 3, 4);
    ::chmod((destination / "A/a1").c_str(), 0644);
    ::chmod((first / "a1").c_str(), 0644);
    WriteFile(destination / "B/b2", "someone else's b2"); // a clash: never replaced

    const RunnerResult result = RunSieve(SieveArguments({first.Path(), second.Path()}, destination.Path(), true));

    EXPECT_EQ(result.ErrorLines(), std::vector<std::string>{"MoveFile Error (File exists) on b2"}) << result.out;
    EXPECT_TRUE(ListNames(first.Path()).empty());
    EXPECT_EQ(ListNames(second.Path()), std::vector<std::string>{"b2"});
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(ReadFile(destination / ("A/a" + std::to_string(i))), "first " + std::to_string(i));
        if (i != 2) {
            EXPECT_EQ(ReadFile(destination / ("B/b" + std::to_string(i))), "second " + std::to_string(i));
        }
    }
    EXPECT_EQ(ReadFile(destination / "B/b2"), "someone else's b2");
    EXPECT_EQ(ReadFile(second / "b2"), "second 2");
}

TEST(TransferBatch, ATwinFoundAtTheTargetWaitsForTheFlushAndIsNeverRemoved)
{
    TempDir source("/dev/shm"), destination;
    if (!OnDifferentFileSystems(source.Path(), destination.Path()))
        GTEST_SKIP() << "/dev/shm is on the same file system as the temporary directory here";
    // What a move cut short leaves: the copy arrived, the source is still there.
    for (const char* name : {"settled.txt", "changed.txt"}) {
        for (const TempDir* dir : {&source, &destination}) {
            WriteFile(*dir / name, "the same bytes");
            SetModifiedTime(*dir / name, 2021, 3, 4);
        }
    }

    karvel::TransferBatch moves;
    for (const char* name : {"settled.txt", "changed.txt"})
        ASSERT_EQ(moves.Move(source / name, destination / name), 0) << name;
    EXPECT_TRUE(Exists(source / "settled.txt")); // it goes with the flush, not before
    Append(source / "changed.txt", " and more");

    const auto failures = moves.Flush();

    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].source, source / "changed.txt");
    EXPECT_EQ(ReadFile(source / "changed.txt"), "the same bytes and more");
    EXPECT_EQ(ReadFile(destination / "changed.txt"), "the same bytes"); // it was there before
    EXPECT_FALSE(Exists(source / "settled.txt"));
    EXPECT_EQ(ReadFile(destination / "settled.txt"), "the same bytes");
}

TEST(TransferBatch, CopiesAreNamedOnlyAtTheFlushAndReplaceWhatStoodThere)
{
    TempDir source, destination;
    WriteFile(source / "new.txt", "fresh");
    WriteFile(source / "again.txt", "the new version");
    WriteFile(destination / "again.txt", "the old version");

    karvel::TransferBatch copies;
    for (const char* name : {"new.txt", "again.txt"})
        ASSERT_EQ(copies.Copy(source / name, destination / name), 0) << name;
    EXPECT_EQ(ListNames(destination.Path()), std::vector<std::string>{"again.txt"});
    EXPECT_EQ(ReadFile(destination / "again.txt"), "the old version");

    EXPECT_TRUE(copies.Flush().empty());

    EXPECT_EQ(ReadFile(destination / "new.txt"), "fresh");
    EXPECT_EQ(ReadFile(destination / "again.txt"), "the new version");
    EXPECT_EQ(ListNames(destination.Path()).size(), 2u); // no temporary name left over
    EXPECT_EQ(ReadFile(source / "again.txt"), "the new version");
}

} // namespace
