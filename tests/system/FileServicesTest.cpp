/*
 * Runs the file-system wrappers against a real temporary directory: the directory listing and its
 * open and read errors, attribute reading that does not follow links, and the helpers that make
 * and remove directories and delete files. Each wrapper reports an errno value, 0 on success,
 * which the tests compare directly.
 */
#include "core/system/FileServices.h"

#include "tests/support/TempDir.h"

#include <algorithm>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace karvel {
namespace {

using test::TempDir;

TEST(DirectoryListingTest, ListsNamesWithTheirKindsAndLeavesHiddenOnesOut)
{
    TempDir dir;
    test::WriteFile(dir / "file.txt", "x");
    test::WriteFile(dir / ".hidden", "x");
    test::MakeDirectory(dir / "folder");
    // A relative link to the folder: the listing must report it as Symlink, not as the Directory
    // it points to.
    ASSERT_EQ(::symlink("folder", (dir / "link").c_str()), 0);
    // A pipe stands for every kind that is neither file, folder nor link, which the listing
    // reports as Other.
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);

    std::map<std::string, EntryKind> seen;
    DirectoryListing listing(dir.Path());
    EXPECT_EQ(listing.OpenError(), 0);
    while (auto entry = listing.Next())
        seen[entry->name] = entry->kind;
    EXPECT_EQ(listing.ReadError(), 0);

    // Neither "." nor ".." nor the hidden name.
    const std::map<std::string, EntryKind> expected{{"file.txt", EntryKind::File},
                                                    {"folder", EntryKind::Directory},
                                                    {"link", EntryKind::Symlink},
                                                    {"pipe", EntryKind::Other}};
    EXPECT_EQ(seen, expected);
}

TEST(DirectoryListingTest, MissingDirectoryYieldsNoNames)
{
    TempDir dir;
    // A missing directory shows as ENOENT from OpenError, and Next then yields nothing at once.
    DirectoryListing listing(dir / "missing/");
    EXPECT_EQ(listing.OpenError(), ENOENT);
    EXPECT_FALSE(listing.Next());
}

TEST(AttributesTest, ReadsKindSizeAndTimeWithoutFollowingLinks)
{
    TempDir dir;
    const std::string big = dir / "big.bin";
    test::WriteFile(big, "");
    // 5 << 30 is 5368709120 bytes, over 4294967295; truncate makes it without writing any data.
    ASSERT_EQ(::truncate(big.c_str(), 5LL << 30), 0); // sparse: a size no 32-bit number holds
    test::SetModifiedTime(big, 2021, 3, 4, 5, 6, 7);
    ASSERT_EQ(::symlink("big.bin", (dir / "link").c_str()), 0);

    Attributes attributes;
    ASSERT_EQ(ReadAttributes(big, attributes), 0);
    EXPECT_EQ(attributes.kind, EntryKind::File);
    EXPECT_FALSE(attributes.isDirectory);
    EXPECT_EQ(attributes.size, 5LL << 30);

    std::tm local{};
    // modified is a time_t; converting it back to local time must give the fields set above.
    ASSERT_TRUE(::localtime_r(&attributes.modified, &local));
    EXPECT_EQ(local.tm_year + 1900, 2021);
    EXPECT_EQ(local.tm_mday, 4);
    EXPECT_EQ(local.tm_hour, 5);
    EXPECT_EQ(local.tm_sec, 7);

    // The link's own kind, not big.bin's: links are not followed.
    ASSERT_EQ(ReadAttributes(dir / "link", attributes), 0);
    EXPECT_EQ(attributes.kind, EntryKind::Symlink);
    ASSERT_EQ(ReadAttributes(dir.Path(), attributes), 0);
    EXPECT_TRUE(attributes.isDirectory);

    // A trailing slash after a regular file gives ENOTDIR.
    EXPECT_EQ(ReadAttributes(big + "/", attributes), ENOTDIR);
    EXPECT_EQ(ReadAttributes(dir / "missing", attributes), ENOENT);
}

TEST(DirectoryOperationsTest, MakeRemoveAndDeleteReportErrno)
{
    TempDir dir;
    // A trailing slash is accepted; making the same directory again gives EEXIST, and a missing
    // parent gives ENOENT.
    EXPECT_EQ(MakeOneDirectory(dir / "made/"), 0);
    EXPECT_EQ(MakeOneDirectory(dir / "made"), EEXIST);
    EXPECT_EQ(MakeOneDirectory(dir / "missing/child"), ENOENT);
    test::WriteFile(dir / "made/file", "x");
    // A directory that still holds a file gives ENOTEMPTY, and removal succeeds once the file is
    // deleted.
    EXPECT_EQ(RemoveOneDirectory(dir / "made"), ENOTEMPTY);
    EXPECT_EQ(DeleteOneFile(dir / "made/file"), 0);
    EXPECT_EQ(DeleteOneFile(dir / "made/file"), ENOENT);
    EXPECT_EQ(RemoveOneDirectory(dir / "made"), 0);
}

} // namespace
} // namespace karvel
