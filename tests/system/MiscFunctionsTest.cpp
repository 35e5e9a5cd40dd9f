/*
 * Runs the small helpers for names, paths and directories: the name and path helpers, which change
 * their argument in place and return it, entry counting, making and removing directories, the
 * writable probe and the root-directory test. Where a case needs root (a read-only medium, a mount
 * point), a ScratchMount provides it; without root, the read-only case falls back to file modes
 * and the mount-point check is left out.
 */
#include "core/system/MiscFunctions.h"

#include "tests/support/ScratchMount.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>

namespace karvel {
namespace {

using test::TempDir;

TEST(NameHelpersTest, StripInvalidNameCharsAndAddBackslashWorkInPlace)
{
    // Forbidden characters go and the ends are trimmed, while inner spaces stay: " dd/mm:yyyy "
    // gives "ddmmyyyy", and "  a b  " gives "a b".
    const std::pair<std::string, std::string> strips[] = {
        {" dd/mm:yyyy ", "ddmmyyyy"}, {"a<b>c|d", "abcd"}, {"   ", ""}, {"", ""},
        {"x*?\"\\y", "xy"},           {"  a b  ", "a b"},
    };
    for (const auto& [in, out] : strips) {
        std::string text = in;
        EXPECT_EQ(StripInvalidNameChars(text), out) << in;
        // The argument itself must hold the result too.
        EXPECT_EQ(text, out) << in;
    }
    // A "/" is added only when missing, and an empty path becomes "/".
    const std::pair<std::string, std::string> slashes[] = {{"/data", "/data/"}, {"/data/", "/data/"}, {"", "/"}};
    for (const auto& [in, out] : slashes) {
        std::string path = in;
        EXPECT_EQ(AddBackslash(path), out) << in;
        EXPECT_EQ(path, out) << in;
    }
}

TEST(DirectoryHelpersTest, CountMakeAndRemove)
{
    TempDir dir;
    test::MakeDirectory(dir / "src");
    EXPECT_EQ(CountEntries(dir / "src/").count, 0);
    test::WriteFile(dir / "src/a", "");
    test::WriteFile(dir / "src/b", "");
    test::WriteFile(dir / "src/.hidden", "");
    test::MakeDirectory(dir / "src/sub");
    const EntryCount counted = CountEntries(dir / "src/");
    // 3 is a, b and sub: folders count, names starting with "." do not.
    EXPECT_EQ(counted.count, 3);
    EXPECT_EQ(counted.error, 0);
    // A missing directory counts 0 with error 0, the same as an empty one.
    EXPECT_EQ(CountEntries(dir / "missing/").count, 0);
    EXPECT_EQ(CountEntries(dir / "missing/").error, 0);

    // True only when it made the directory: false when it already exists or its parent is missing.
    EXPECT_TRUE(MakeDir(dir / "bin/"));
    EXPECT_FALSE(MakeDir(dir / "bin"));
    EXPECT_FALSE(MakeDir(dir / "missing/bin"));
    RemoveDir(dir / "src/sub");
    RemoveDir(dir / "src"); // not empty: kept, no trace
    EXPECT_FALSE(test::Exists(dir / "src/sub"));
    EXPECT_TRUE(test::Exists(dir / "src"));
}

TEST(WritableProbeTest, LeavesNoProbeAndNeverTouchesTheUsersFiles)
{
    TempDir dir;
    // A file of the user's under a name the probe might choose must be neither reused nor
    // overwritten.
    test::WriteFile(dir / "test.write", "the user's own notes");
    // The path goes in without its trailing "/"; the check after the call shows that one was added
    // in place.
    std::string path = dir.Path().substr(0, dir.Path().size() - 1);
    int pumped = 0;
    EXPECT_TRUE(IsDirectoryWritable(path, [&] {
        ++pumped;
        // The callback runs once, while the probe is there beside test.write.
        EXPECT_EQ(test::ListNames(dir.Path()).size(), 2u); // the probe exists meanwhile
    }));
    EXPECT_EQ(pumped, 1);
    EXPECT_EQ(path, dir.Path());
    EXPECT_EQ(test::ListNames(dir.Path()), std::vector<std::string>{"test.write"});
    EXPECT_EQ(test::ReadFile(dir / "test.write"), "the user's own notes");

    std::string missing = dir / "missing";
    EXPECT_FALSE(IsDirectoryWritable(missing));
}

TEST(WritableProbeTest, ReadOnlyDirectoryIsNotWritable)
{
    TempDir dir;
    test::MakeDirectory(dir / "ro");
    // Root ignores file modes: a read-only medium shows it then; otherwise the modes do.
    std::optional<test::ScratchMount> readOnly;
    // Root ignores the 0555 mode, so as root a read-only bind mount is used instead.
    if (test::IsRoot())
        readOnly.emplace(test::ScratchMount::ReadOnlyBind(dir / "ro"));
    else
        ASSERT_EQ(::chmod((dir / "ro").c_str(), 0555), 0);
    std::string path = dir / "ro";
    EXPECT_FALSE(IsDirectoryWritable(path));
    // The failed probe leaves nothing behind.
    EXPECT_TRUE(test::ListNames(dir / "ro").empty());
}

TEST(RootDirectoryTest, RootAndMountPointsAreRootsOrdinaryFoldersAreNot)
{
    TempDir dir;
    test::MakeDirectory(dir / "a");
    EXPECT_TRUE(IsRootDirectory("/"));
    // /proc/ is a mount point, so it counts as a root.
    EXPECT_TRUE(IsRootDirectory("/proc/"));
    EXPECT_FALSE(IsRootDirectory(dir / "a/"));
    EXPECT_FALSE(IsRootDirectory(dir / "missing/"));
    test::MakeDirectory(dir / "mnt");
    if (test::IsRoot()) {
        // 64 << 10 is 65536 bytes; the mount ends when mount leaves scope.
        const auto mount = test::ScratchMount::Tmpfs(dir / "mnt", 64 << 10);
        EXPECT_TRUE(IsRootDirectory(dir / "mnt/"));
    }
}

} // namespace
} // namespace karvel
