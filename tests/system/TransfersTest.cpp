/*
 * Exercises the engine's transfer calls on a real temporary file system. ApiCopyFile, ApiMoveFile
 * and ApiMoveFileEx return an empty string on success or the errno in decimal. ShellCopy returns
 * whether a whole copy or move of a file, link or tree succeeded, and ApiErrorText turns either
 * kind of result into fixed English words. MakeTree builds a small tree and ExpectTree checks
 * every property of it after a transfer: names, contents, the link's text, the folder's mode and
 * the years of modification. The cases cover replacement by a new inode, links kept as links,
 * moves that refuse to replace, denied access, a full disk, moves across file systems, merges,
 * refusal to copy into its own sub-tree and time comparison against a disk's grain.
 */
#include "core/engine/Transfers.h"

#include "core/engine/journal/KeptFiles.h"
#include "core/engine/transfer/SameEntry.h"
#include "tests/support/ScratchMount.h"
#include "tests/support/TempDir.h"

#include <cerrno>
#include <clocale>
#include <gtest/gtest.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace karvel {
namespace {

using test::Exists;
using test::ListNames;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;
using Names = std::vector<std::string>;

// Formats an errno the way the transfer calls report a failure, so for example EISDIR compares
// equal to their returned string.
std::string Number(int error)
{
    return std::to_string(error);
}

// The fixed seed makes every call with the same size give the same bytes. Each byte keeps only the
// low eight bits of the 32-bit draw.
std::string RandomBytes(std::size_t size)
{
    std::mt19937 random(7);
    std::string bytes(size, '\0');
    for (auto& byte : bytes)
        byte = static_cast<char>(random());
    return bytes;
}

// lstat reports a link's own mode rather than its target's. The mask keeps the permission, setuid,
// setgid and sticky bits, so 0750 set by chmod reads back as 0750. A path that cannot be stat'd
// gives 0, which no expected mode equals.
mode_t Mode(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Converts the modification time to the local calendar and returns the full year; tm_year counts
// from 1900, so 119 gives 2019. Only the year is checked.
int YearOf(const std::string& path)
{
    const std::time_t modified = test::ModifiedTime(path);
    std::tm when{};
    ::localtime_r(&modified, &when);
    return when.tm_year + 1900;
}

// readlink does not add a terminator, so the buffer starts zeroed and at most 255 bytes are read,
// which leaves the last one zero. A path that is not a link, or is missing, gives "".
std::string LinkText(const std::string& path)
{
    char text[256] = {};
    return ::readlink(path.c_str(), text, sizeof text - 1) < 0 ? "" : text;
}

// A small tree: two files, a sub-folder with a mode and time of its own, and a link.
void MakeTree(const std::string& root)
{
    test::MakeDirectory(root);
    WriteFile(root + "/a.txt", "mine");
    test::MakeDirectory(root + "/sub");
    WriteFile(root + "/sub/b.txt", "bee");
    test::SetModifiedTime(root + "/sub/b.txt", 2019, 5, 6);
    // An ASSERT failing inside this void helper returns only from MakeTree; the test goes on and
    // fails later in ExpectTree.
    ASSERT_EQ(::symlink("../a.txt", (root + "/sub/link").c_str()), 0);
    ASSERT_EQ(::chmod((root + "/sub").c_str(), 0750), 0);
    // The folder's time is set after its entries are created, because adding b.txt and link would
    // move that time forward again.
    test::SetModifiedTime(root + "/sub", 2018, 1, 2);
}

// The link is checked by its text, not by following it. Checking the folder's own mode and year
// shows that folder metadata is carried over, not only file contents.
void ExpectTree(const std::string& root)
{
    EXPECT_EQ(ListNames(root), (Names{"a.txt", "sub"}));
    EXPECT_EQ(ListNames(root + "/sub"), (Names{"b.txt", "link"}));
    EXPECT_EQ(ReadFile(root + "/sub/b.txt"), "bee");
    EXPECT_EQ(YearOf(root + "/sub/b.txt"), 2019);
    EXPECT_EQ(LinkText(root + "/sub/link"), "../a.txt");
    EXPECT_EQ(Mode(root + "/sub"), 0750u);
    EXPECT_EQ(YearOf(root + "/sub"), 2018);
}

TEST(FileTransferTest, CopyReplacesTheTargetAsAWholeKeepingTimeAndModes)
{
    TempDir dir;
    // 3 << 20 is 3,145,728 bytes of random data, so a short or truncated copy cannot match.
    const std::string data = RandomBytes(3 << 20);
    WriteFile(dir / "source", data);
    ASSERT_EQ(::chmod((dir / "source").c_str(), 0640), 0);
    // A leap day at 13:14:15. The check below compares the whole modification time, not only its
    // date.
    test::SetModifiedTime(dir / "source", 2020, 2, 29, 13, 14, 15);
    test::MakeDirectory(dir / "bin");
    WriteFile(dir / "bin/target", "old");
    // A second name for the old file shows that it was replaced, not overwritten in place.
    ASSERT_EQ(::link((dir / "bin/target").c_str(), (dir / "old-inode").c_str()), 0);

    EXPECT_EQ(ApiCopyFile(dir / "source", dir / "bin/target"), "");
    EXPECT_EQ(ReadFile(dir / "bin/target"), data);
    // The second name still reads "old", so bin/target now names a new file instead of having its
    // old inode rewritten.
    EXPECT_EQ(ReadFile(dir / "old-inode"), "old");
    EXPECT_EQ(Mode(dir / "bin/target"), 0640u);
    EXPECT_EQ(test::ModifiedTime(dir / "bin/target"), test::ModifiedTime(dir / "source"));

    WriteFile(dir / "empty", "");
    EXPECT_EQ(ApiCopyFile(dir / "empty", dir / "bin/new"), "");
    EXPECT_EQ(ReadFile(dir / "bin/new"), "");
    test::MakeDirectory(dir / "bin/folder");
    // Copying a file onto a folder fails with EISDIR, and the folder survives as a folder.
    EXPECT_EQ(ApiCopyFile(dir / "empty", dir / "bin/folder"), Number(EISDIR));
    EXPECT_TRUE(test::IsDirectory(dir / "bin/folder"));
    EXPECT_EQ(ListNames(dir / "bin"), (Names{"folder", "new", "target"})); // no temporary left

    // A missing source and a missing target folder both give ENOENT, so the copy makes no parent
    // folders.
    EXPECT_EQ(ApiCopyFile(dir / "missing", dir / "bin/x"), Number(ENOENT));
    EXPECT_EQ(ApiCopyFile(dir / "source", dir / "no-bin/x"), Number(ENOENT));
}

TEST(FileTransferTest, LinksAreCopiedAndMovedAsLinks)
{
    TempDir dir;
    test::MakeDirectory(dir / "folder");
    ASSERT_EQ(::symlink("nowhere", (dir / "dangling").c_str()), 0);
    ASSERT_EQ(::symlink("folder", (dir / "to-folder").c_str()), 0);
    test::MakeDirectory(dir / "bin");

    // The dangling link copies successfully although "nowhere" does not exist, which shows the
    // link itself is copied rather than followed.
    EXPECT_EQ(ApiCopyFile(dir / "dangling", dir / "bin/dangling"), "");
    EXPECT_EQ(LinkText(dir / "bin/dangling"), "nowhere");
    EXPECT_TRUE(ShellCopy(dir / "to-folder", dir / "bin/to-folder", kShellCopy));
    EXPECT_EQ(LinkText(dir / "bin/to-folder"), "folder");
    // Moving the link takes the link away but leaves the folder it points to.
    EXPECT_TRUE(ShellCopy(dir / "to-folder", dir / "bin/moved", kShellMove));
    EXPECT_EQ(LinkText(dir / "bin/moved"), "folder");
    EXPECT_FALSE(Exists(dir / "to-folder"));
    EXPECT_TRUE(test::IsDirectory(dir / "folder"));
}

TEST(FileTransferTest, MoveNeverReplacesAnExistingFile)
{
    TempDir dir;
    WriteFile(dir / "source", "mine");
    test::MakeDirectory(dir / "bin");
    WriteFile(dir / "bin/target", "theirs");

    // Both move calls refuse with EEXIST, and neither file changes.
    EXPECT_EQ(ApiMoveFileEx(dir / "source", dir / "bin/target"), Number(EEXIST));
    EXPECT_EQ(ApiMoveFile(dir / "source", dir / "bin/target"), Number(EEXIST));
    EXPECT_EQ(ReadFile(dir / "source"), "mine");
    EXPECT_EQ(ReadFile(dir / "bin/target"), "theirs");

    EXPECT_EQ(ApiMoveFileEx(dir / "source", dir / "bin/free"), "");
    EXPECT_EQ(ReadFile(dir / "bin/free"), "mine");
    // The earlier move has taken the source away, so this move fails with ENOENT.
    EXPECT_EQ(ApiMoveFile(dir / "source", dir / "bin/other"), Number(ENOENT));
}

TEST(FileTransferTest, ErrorTextsAndDeniedAccess)
{
    // Words the same whatever the locale; a number the C library does not know stays a number.
    const std::pair<int, std::string> texts[] = {{EACCES, "Access Denied"},
                                                 {EPERM, "Access Denied"},
                                                 {ENOSPC, "No space left on device"},
                                                 {ENOTDIR, "Not a directory"},
                                                 {EEXIST, "File exists"},
                                                 {journal::kNoSafeKeptPlace, journal::kNoSafeKeptPlaceText},
                                                 {4000, "4000"}};
    // setlocale returns a pointer to storage that the next call may overwrite, so the name is
    // copied before the locale is changed and is restored below.
    const std::string locale = std::setlocale(LC_ALL, nullptr);
    // If this locale is not installed, the call fails and the locale stays unchanged. The loop
    // then still runs, but it no longer tests independence from the locale.
    std::setlocale(LC_ALL, "fr_FR.UTF-8"); // where strerror would answer in French
    for (const auto& [error, text] : texts) {
        EXPECT_EQ(ApiErrorText(error), text) << error;
        EXPECT_EQ(ApiErrorText(Number(error)), text) << error; // the errno in decimal reads the same
    }
    std::setlocale(LC_ALL, locale.c_str());
    // An empty result maps to empty text, and text that is not a number passes through unchanged.
    EXPECT_EQ(ApiErrorText(""), "");
    EXPECT_EQ(ApiErrorText("the bin is a link"), "the bin is a link");

    TempDir dir;
    // 0755 lets the unprivileged user reach the entries below the temporary directory.
    ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
    WriteFile(dir / "source", "new");
    test::MakeDirectory(dir / "locked");
    ASSERT_EQ(::chmod((dir / "locked").c_str(), 0555), 0);
    test::MakeDirectory(dir / "open");
    // The folder is writable by anyone, so only the file's own 0444 mode stands in the way of the
    // second copy.
    ASSERT_EQ(::chmod((dir / "open").c_str(), 0777), 0);
    WriteFile(dir / "open/read-only", "kept");
    ASSERT_EQ(::chmod((dir / "open/read-only").c_str(), 0444), 0);

    // Root ignores modes, so the denied cases run as an ordinary user.
    const int failures = test::RunUnprivileged([&] {
        // Each check sets its own bit, so the returned value says which ones failed. For example,
        // 5 means the copy into locked was not denied and the read-only file's content changed.
        int failed = 0;
        failed |= ApiErrorText(ApiCopyFile(dir / "source", dir / "locked/x")) != "Access Denied";
        failed |= (ApiErrorText(ApiCopyFile(dir / "source", dir / "open/read-only")) != "Access Denied") << 1;
        failed |= (ReadFile(dir / "open/read-only") != "kept") << 2;
        // Only read-only is listed, so the refused copy left no temporary file behind.
        failed |= (ListNames(dir / "open") != Names{"read-only"}) << 3;
        return failed;
    });
    EXPECT_EQ(failures, 0);

    // Root may write anything, yet a file made read-only on purpose is kept all the same,
    // alone and inside a folder copied over its older copy.
    EXPECT_EQ(ApiErrorText(ApiCopyFile(dir / "source", dir / "open/read-only")), "Access Denied");
    EXPECT_EQ(ReadFile(dir / "open/read-only"), "kept");
    test::MakeDirectory(dir / "folder");
    WriteFile(dir / "folder/read-only", "new");
    // The folder copy reports failure because one of its files was refused.
    EXPECT_FALSE(ShellCopy(dir / "folder", dir / "open", kShellCopy));
    EXPECT_EQ(ReadFile(dir / "open/read-only"), "kept");
    EXPECT_EQ(ListNames(dir / "open"), Names{"read-only"});
}

TEST(FileTransferTest, FailedCopyOnAFullDiskLeavesNoPartAndTheOldTarget)
{
    // Mounting a tmpfs needs root, so the test is skipped otherwise.
    KARVEL_SKIP_UNLESS_ROOT("mount a small tmpfs");
    TempDir dir;
    test::MakeDirectory(dir / "full");
    // 64 << 10 is 65,536 bytes, far below the 1,048,576-byte files written next.
    const auto full = test::ScratchMount::Tmpfs(dir / "full", 64 << 10);
    WriteFile(dir / "big", RandomBytes(1 << 20));
    WriteFile(dir / "full/target", "old");
    MakeTree(dir / "tree");
    WriteFile(dir / "tree/big", RandomBytes(1 << 20));

    // A file copy, a file move and a tree move all fail for lack of space.
    EXPECT_EQ(ApiCopyFile(dir / "big", dir / "full/target"), Number(ENOSPC));
    EXPECT_EQ(ApiMoveFileEx(dir / "big", dir / "full/moved"), Number(ENOSPC));
    EXPECT_FALSE(ShellCopy(dir / "tree", dir / "full/tree", kShellMove));

    // Afterwards the full disk holds only the old target, and both sources still have all their
    // entries.
    EXPECT_EQ(ReadFile(dir / "full/target"), "old");
    EXPECT_EQ(ListNames(dir / "full"), Names{"target"});
    EXPECT_TRUE(Exists(dir / "big"));
    EXPECT_EQ(ListNames(dir / "tree"), (Names{"a.txt", "big", "sub"}));
}

TEST(FileTransferTest, MovesAcrossFileSystems)
{
    TempDir dir;
    // /dev/shm serves as a second file system; the test is skipped when it is the same one.
    TempDir other("/dev/shm");
    if (!test::OnDifferentFileSystems(dir.Path(), other.Path()))
        GTEST_SKIP() << "/dev/shm is on the same file system as the temporary directory here";
    WriteFile(dir / "file", "data");
    ASSERT_EQ(::chmod((dir / "file").c_str(), 0604), 0);
    test::SetModifiedTime(dir / "file", 2017, 7, 7);
    WriteFile(dir / "clash", "mine");
    WriteFile(other / "clash", "theirs");
    MakeTree(dir / "tree");

    // Across file systems a move still carries the 0604 mode and the 2017 time, and it removes the
    // source.
    EXPECT_EQ(ApiMoveFileEx(dir / "file", other / "file"), "");
    EXPECT_FALSE(Exists(dir / "file"));
    EXPECT_EQ(ReadFile(other / "file"), "data");
    EXPECT_EQ(Mode(other / "file"), 0604u);
    EXPECT_EQ(YearOf(other / "file"), 2017);
    // The refusal to replace an existing file also holds across file systems.
    EXPECT_EQ(ApiMoveFileEx(dir / "clash", other / "clash"), Number(EEXIST));
    EXPECT_EQ(ReadFile(dir / "clash"), "mine");
    EXPECT_EQ(ReadFile(other / "clash"), "theirs");

    EXPECT_TRUE(ShellCopy(dir / "tree", other / "tree", kShellMove));
    EXPECT_FALSE(Exists(dir / "tree"));
    ExpectTree(other / "tree");

    // Into the folder now there: what is missing crosses over, a twin already there (the same
    // link) leaves the source, and a different file of the same name stays behind.
    MakeTree(dir / "tree");
    ASSERT_EQ(::unlink((other / "tree/sub/b.txt").c_str()), 0);
    WriteFile(other / "tree/a.txt", "theirs");
    // The merge reports failure because a different a.txt is already there. The missing b.txt
    // crosses over, and the twin link leaves the source.
    EXPECT_FALSE(ShellCopy(dir / "tree", other / "tree", kShellMove));
    EXPECT_EQ(ReadFile(other / "tree/sub/b.txt"), "bee");
    EXPECT_EQ(ReadFile(other / "tree/a.txt"), "theirs");
    // Only the clashing a.txt stays in the source.
    EXPECT_EQ(ListNames(dir / "tree"), Names{"a.txt"});
}

TEST(FolderTransferTest, CopyMergesIntoAnExistingFolderReplacingFiles)
{
    TempDir dir;
    MakeTree(dir / "tree");
    test::MakeDirectory(dir / "bin");
    EXPECT_TRUE(ShellCopy(dir / "tree", dir / "bin/tree", kShellCopy));
    ExpectTree(dir / "bin/tree");
    ExpectTree(dir / "tree");

    WriteFile(dir / "tree/a.txt", "newer");
    WriteFile(dir / "bin/tree/theirs.txt", "kept");
    // Trailing slashes on both paths merge into the same folder as the plain paths do.
    EXPECT_TRUE(ShellCopy(dir / "tree/", dir / "bin/tree/", kShellCopy));
    EXPECT_EQ(ReadFile(dir / "bin/tree/a.txt"), "newer");
    // A file only in the target is kept, while a file in both is replaced by the source's copy.
    EXPECT_EQ(ReadFile(dir / "bin/tree/theirs.txt"), "kept");
}

TEST(FolderTransferTest, MoveRenamesOrMergesWithoutReplacing)
{
    TempDir dir;
    MakeTree(dir / "tree");
    test::MakeDirectory(dir / "bin");
    // The target does not yet exist, so the whole tree is moved and the source disappears.
    EXPECT_TRUE(ShellCopy(dir / "tree", dir / "bin/tree", kShellMove));
    EXPECT_FALSE(Exists(dir / "tree"));
    ExpectTree(dir / "bin/tree");

    // Again into the now existing folder: new entries go in, a twin already there (the same
    // link) leaves the source, and a different file of the same name stays in the source.
    MakeTree(dir / "tree");
    ASSERT_EQ(::unlink((dir / "bin/tree/sub/b.txt").c_str()), 0);
    WriteFile(dir / "tree/new.txt", "new");
    WriteFile(dir / "bin/tree/a.txt", "theirs");
    // The merge reports failure because a.txt differs. Entries that were new or missing in the
    // target still move in.
    EXPECT_FALSE(ShellCopy(dir / "tree", dir / "bin/tree", kShellMove));
    EXPECT_EQ(ListNames(dir / "tree"), Names{"a.txt"});
    EXPECT_EQ(ReadFile(dir / "tree/a.txt"), "mine");
    EXPECT_EQ(ReadFile(dir / "bin/tree/a.txt"), "theirs");
    EXPECT_EQ(ReadFile(dir / "bin/tree/new.txt"), "new");
    EXPECT_EQ(ReadFile(dir / "bin/tree/sub/b.txt"), "bee");
}

TEST(FolderTransferTest, NeverIntoItselfOrItsOwnSubTree)
{
    TempDir dir;
    MakeTree(dir / "tree");
    // alias is a link to tree, so alias/sub/copy lies inside the tree only through the link.
    ASSERT_EQ(::symlink("tree", (dir / "alias").c_str()), 0);
    // The targets are the tree itself, a direct child, a deeper path whose parents do not exist
    // yet, and a path through the link.
    const std::string targets[] = {dir / "tree", dir / "tree/copy", dir / "tree/sub/deeper/copy",
                                   dir / "alias/sub/copy"};
    for (const auto& target : targets) {
        EXPECT_FALSE(ShellCopy(dir / "tree", target, kShellCopy)) << target;
        EXPECT_FALSE(ShellCopy(dir / "tree", target, kShellMove)) << target;
        // After each refused copy and move, the source tree is left exactly as built.
        ExpectTree(dir / "tree");
    }
}

// A time a coarser disk cut down to its grain is the time given; one it moved forward, or
// further than its grain, is not.
TEST(FileTransferTest, TimesMatchToTheGrainTheirDiskKeeps)
{
    // Pairs a time given to a file with the time its disk reports, and whether the two count as
    // the same.
    struct Case
    {
        timespec given;
        timespec disk;
        bool same;
    };
    // For example, 101.999999999 reported as 100.0 is 1.999999999 s back, within vfat's two
    // seconds, while 102.0 reported as 100.0 is a full 2 s back. 100.133 reported as 100.120 is 13
    // ms back, past a 10 ms grain.
    const Case cases[] = {
        {{100, 123456789}, {100, 123456789}, true},  // a disk that keeps nanoseconds
        {{100, 123456789}, {100, 123456788}, false}, // and is one off
        {{100, 123456789}, {100, 0}, true},          // whole seconds
        {{101, 999999999}, {100, 0}, true},          // two (vfat)
        {{102, 0}, {100, 0}, false},                 // more than two
        {{100, 123456789}, {100, 120000000}, true},  // 10 ms (exFAT)
        {{100, 123456789}, {100, 123456700}, true},  // 100 ns (NTFS, SMB)
        {{100, 123456789}, {100, 123456800}, false}, // moved forward
        {{100, 0}, {101, 0}, false},
        {{100, 133000000}, {100, 120000000}, false}, // further back than its grain
    };
    // The message prints both times; nanoseconds appear without leading zeros.
    for (const Case& c : cases)
        EXPECT_EQ(transfer::SameTimeOnDisk(c.given, c.disk), c.same)
            << c.given.tv_sec << "." << c.given.tv_nsec << " on a disk saying " << c.disk.tv_sec << "."
            << c.disk.tv_nsec;
}

} // namespace
} // namespace karvel
