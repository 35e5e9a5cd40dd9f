// A file that is still being written (a download, a log) while a move carries it to another
// file system: what was written during the copy must not vanish with the source.

#include "FaultFixtures.h"
#include "tests/support/TempDir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace karvel::test;

namespace {

constexpr std::int64_t kMiB = 1 << 20;

std::int64_t SizeOf(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

class WrittenWhileMoved : public ::testing::TestWithParam<bool>
{
};

TEST_P(WrittenWhileMoved, NothingWrittenDuringTheCopyIsLost)
{
    const bool inFolder = GetParam();
    TempDir source, destination("/dev/shm");
    if (!OnDifferentFileSystems(source.Path(), destination.Path()))
        GTEST_SKIP() << "/dev/shm is on the same file system as the temporary directory here";
    const std::string item = inFolder ? "Downloads" : "growing.log";
    const std::string file = inFolder ? item + "/growing.log" : item;
    if (inFolder)
        MakeDirectory(source / item);
    WriteSizedFile(source / file, 48 * kMiB, 3);
    const int writer = ::open((source / file).c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    const std::string more(kMiB, 'w');

    // Once the copy is well under way (the runner reads the file and its data arrives), the
    // writer adds a little more.
    const std::int64_t before = BytesUsed(destination.Path());
    bool written = false;
    const RunnerResult result = RunSieve(
        SieveArguments({source.Path()}, destination.Path(), true), KillWhen([&](const RunnerWatch& runner) {
            if (!written && runner.HoldsOpen(source / file) && BytesUsed(destination.Path()) - before > 4 * kMiB)
                written = ::write(writer, more.data(), more.size()) == static_cast<ssize_t>(more.size());
            return false;
        }));
    ::close(writer);
    ASSERT_TRUE(written) << "the move ended before the writer could add to the file";

    // All of it in one place: still in the source (the move refused), or arrived whole.
    const std::int64_t all = 49 * kMiB;
    const std::string arrived = destination / ((inFolder ? "D/" : "G/") + file);
    if (Exists(source / file)) {
        EXPECT_EQ(SizeOf(source / file), all);
        EXPECT_FALSE(Exists(arrived));
        EXPECT_EQ(result.exitCode, 1) << result.out;
        EXPECT_FALSE(result.ErrorLines().empty()) << result.out;
    } else {
        EXPECT_EQ(SizeOf(arrived), all) << "what was written during the copy is lost\n" << result.out;
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, WrittenWhileMoved, ::testing::Values(false, true),
                         [](const auto& test) { return test.param ? "InAFolder" : "AsAnItem"; });

} // namespace
