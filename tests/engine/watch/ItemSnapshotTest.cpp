// "Not changed" for a watch: a file still written, a folder whose tree is still being filled
// (an archive half extracted, deep down), or an item swapped for another under its name all
// show as changed; an item left alone, or a link whose target changes, does not.

#include "core/engine/watch/ItemSnapshot.h"

#include "core/engine/transfer/UniqueFd.h"
#include "tests/support/TempDir.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace karvel;
using karvel::test::TempDir;

namespace {

constexpr int kDepth = 12; // deeper than the levels a walk keeps open

// A source holding a file "photo.jpg", a link "link" to "target/", and a folder "album" with
// one file near the top and one kDepth folders down.
std::string MakeSource(const TempDir& dir)
{
    test::WriteFile(dir / "photo.jpg", "jpeg bytes");
    test::MakeDirectory(dir / "target");
    test::WriteFile(dir / "target/inside", "x");
    EXPECT_EQ(::symlink("target", (dir / "link").c_str()), 0);
    std::string deep = dir / "album";
    test::MakeDirectory(deep);
    test::WriteFile(deep + "/top.txt", "top");
    for (int level = 0; level < kDepth; ++level) {
        deep += "/d" + std::to_string(level);
        test::MakeDirectory(deep);
    }
    test::WriteFile(deep + "/deep.jpg", "first chunk");
    // File times move in clock ticks: what the cases do must fall in a later tick.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    return deep.substr(dir.Path().size());
}

struct Case
{
    const char* what;
    const char* item;
    std::function<void(const TempDir&, const std::string& deep)> change;
    bool changed;
};

void Append(const std::string& path, const std::string& bytes)
{
    const transfer::UniqueFd fd{::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC)};
    ASSERT_TRUE(fd.Ok());
    ASSERT_EQ(::write(fd.fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

void SetOldTime(const std::string& path)
{
    const struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), old, AT_SYMLINK_NOFOLLOW), 0);
}

TEST(ItemSnapshot, AnyChangeToTheItemOrAnywhereInItsTreeShows)
{
    const auto nothing = [](const TempDir&, const std::string&) {};
    const Case cases[] = {
        {"file left alone", "photo.jpg", nothing, false},
        {"file grows", "photo.jpg", [](const TempDir& d, const std::string&) { Append(d / "photo.jpg", "more"); },
         true},
        {"file's time set back", "photo.jpg", [](const TempDir& d, const std::string&) { SetOldTime(d / "photo.jpg"); },
         true},
        {"file swapped for one alike", "photo.jpg",
         [](const TempDir& d, const std::string&) {
             test::WriteFile(d / "other", "jpeg bytes");
             ASSERT_EQ(::rename((d / "other").c_str(), (d / "photo.jpg").c_str()), 0);
         },
         true},
        {"folder left alone", "album", nothing, false},
        {"file deep inside grows", "album",
         [](const TempDir& d, const std::string& deep) { Append(d / deep + "/deep.jpg", "second chunk"); }, true},
        {"new file deep inside", "album",
         [](const TempDir& d, const std::string& deep) { test::WriteFile(d / deep + "/next.jpg", ""); }, true},
        {"new empty folder deep inside", "album",
         [](const TempDir& d, const std::string& deep) { test::MakeDirectory(d / deep + "/more"); }, true},
        {"file deep inside renamed", "album",
         [](const TempDir& d, const std::string& deep) {
             ASSERT_EQ(::rename((d / deep + "/deep.jpg").c_str(), (d / deep + "/deep2.jpg").c_str()), 0);
         },
         true},
        {"file deep inside removed", "album",
         [](const TempDir& d, const std::string& deep) { ASSERT_EQ(::unlink((d / deep + "/deep.jpg").c_str()), 0); },
         true},
        {"deep file's time set back", "album",
         [](const TempDir& d, const std::string& deep) { SetOldTime(d / deep + "/deep.jpg"); }, true},
        {"deep file's mode changed", "album",
         [](const TempDir& d, const std::string& deep) {
             ASSERT_EQ(::chmod((d / deep + "/deep.jpg").c_str(), 0600), 0);
         },
         true},
        {"link's target changes", "link",
         [](const TempDir& d, const std::string&) { test::WriteFile(d / "target/new", "y"); }, false},
        {"link replaced by the folder it named", "link",
         [](const TempDir& d, const std::string&) {
             ASSERT_EQ(::unlink((d / "link").c_str()), 0);
             ASSERT_EQ(::rename((d / "target").c_str(), (d / "link").c_str()), 0);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string deep = MakeSource(dir);
        const transfer::UniqueFd source{::open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
        const watch::ItemSnapshot before = watch::TakeSnapshot(source.fd, c.item);
        ASSERT_TRUE(before.Ok());
        c.change(dir, deep);
        const watch::ItemSnapshot after = watch::TakeSnapshot(source.fd, c.item);
        ASSERT_TRUE(after.Ok());
        EXPECT_EQ(after != before, c.changed);
    }
}

TEST(ItemSnapshot, AFolderCountsItsWholeTreeAndAGoneItemSaysSo)
{
    TempDir dir;
    MakeSource(dir);
    const transfer::UniqueFd source{::open(dir.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    const watch::ItemSnapshot album = watch::TakeSnapshot(source.fd, "album");
    EXPECT_EQ(album.entries, kDepth + 2u); // the folders, top.txt and deep.jpg
    EXPECT_EQ(album.bytes, std::string("top").size() + std::string("first chunk").size());
    EXPECT_EQ(watch::TakeSnapshot(source.fd, "link").entries, 0u);
    EXPECT_EQ(watch::TakeSnapshot(source.fd, "gone").error, ENOENT);
}

} // namespace
