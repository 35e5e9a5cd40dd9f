/*
 * Moves each name into the bin right after the listing returns it, so the directory shrinks while
 * it is still being read. With 20000 entries the directory is far too large for one read, so every
 * read after the first meets a directory already changed.
 */
#include "core/engine/Transfers.h"
#include "core/system/FileServices.h"
#include "tests/support/TempDir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace karvel {
namespace {

// Moving every name away as soon as the listing returns it must neither skip nor repeat one.
TEST(ListingWhileMovingTest, TwentyThousandEntriesAllReachTheirBin)
{
    constexpr int kEntries = 20000;
    test::TempDir dir;
    test::MakeDirectory(dir / "source");
    test::MakeDirectory(dir / "bin");
    for (int i = 0; i < kEntries; ++i) {
        const int fd = ::open((dir / "source/item-" + std::to_string(i)).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }

    int seen = 0;
    int failed = 0;
    DirectoryListing listing(dir / "source/");
    while (const auto entry = listing.Next()) {
        ++seen;
        // ApiMoveFileEx returns an empty text on success; any text counts as one failure.
        failed += !ApiMoveFileEx(dir / "source/" + entry->name, dir / "bin/" + entry->name).empty();
    }
    EXPECT_EQ(listing.ReadError(), 0);
    // An exact count: a skipped name would fall short, and a repeated one would count twice and
    // fail to move.
    EXPECT_EQ(seen, kEntries);
    EXPECT_EQ(failed, 0);
    EXPECT_TRUE(test::ListNames(dir / "source").empty());
    EXPECT_EQ(test::ListNames(dir / "bin").size(), static_cast<std::size_t>(kEntries));
}

} // namespace
} // namespace karvel
