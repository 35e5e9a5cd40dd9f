// A watch takes an item once it stood unchanged over the settle time, and only then: a file
// still written (with or without an event), a folder still filled deep inside, a download
// under its working name or placeholder, a hidden name, a file another process writes, and an
// item that failed and did not change since are all held back; each is taken once, under its
// final name, and nothing is kept once it is taken or gone.

#include "core/engine/watch/SettleTracker.h"

#include "OpenElsewhere.h"
#include "core/engine/transfer/UniqueFd.h"
#include "core/engine/watch/WriterProbe.h"
#include "tests/support/TempDir.h"

#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace karvel;
using karvel::test::TempDir;
using watch::SettleTracker;

namespace {

constexpr std::int64_t kSettleMs = 5000;
constexpr std::int64_t kStepMs = 2500; // the loop looks this often in these cases
constexpr std::int64_t kEndMs = 20000;
constexpr std::size_t kSource = 3;

class Watched
{
public:
    Watched()
        : m_fd(::open(m_dir.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)),
          tracker(kSettleMs, [this](std::size_t source) { return source == kSource ? m_fd.fd : -1; })
    {
    }

    const TempDir& Dir() const { return m_dir; }
    int Fd() const { return m_fd.fd; }

private:
    TempDir m_dir;
    transfer::UniqueFd m_fd;

public:
    SettleTracker tracker;
};

void Append(const std::string& path, const std::string& bytes)
{
    const transfer::UniqueFd fd{::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC)};
    ASSERT_TRUE(fd.Ok());
    ASSERT_EQ(::write(fd.fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

using Taken = std::vector<std::pair<std::string, std::int64_t>>; // a name, and when it was taken

struct Case
{
    const char* what;
    std::function<void(const TempDir&)> make;                    // then seen at 0
    const char* seen;                                            // the name seen at 0
    std::function<void(const TempDir&, SettleTracker&)> halfway; // at kStepMs
    Taken taken;
};

TEST(SettleTracker, AnItemIsTakenOnceItStandsUnchangedOverTheSettleTime)
{
    const auto file = [](const char* name) { return [=](const TempDir& d) { test::WriteFile(d / name, "bytes"); }; };
    const auto album = [](const TempDir& d) {
        test::MakeDirectory(d / "album");
        test::MakeDirectory(d / "album/a");
        test::MakeDirectory(d / "album/a/b");
        test::WriteFile(d / "album/a/b/photo.jpg", "first chunk");
    };
    const auto nothing = [](const TempDir&, SettleTracker&) {};
    const Case cases[] = {
        {"a file left alone", file("photo.jpg"), "photo.jpg", nothing, {{"photo.jpg", 5000}}},
        {"a file seen again unchanged keeps its deadline",
         file("photo.jpg"),
         "photo.jpg",
         [](const TempDir&, SettleTracker& t) { t.Seen(kSource, "photo.jpg", kStepMs); },
         {{"photo.jpg", 5000}}},
        {"a file written again, the event seen",
         file("photo.jpg"),
         "photo.jpg",
         [](const TempDir& d, SettleTracker& t) {
             Append(d / "photo.jpg", "more");
             t.Seen(kSource, "photo.jpg", kStepMs);
         },
         {{"photo.jpg", 7500}}},
        {"a file written again, no event",
         file("photo.jpg"),
         "photo.jpg",
         [](const TempDir& d, SettleTracker&) { Append(d / "photo.jpg", "more"); },
         {{"photo.jpg", 10000}}},
        {"a folder filled deep inside, no event",
         album,
         "album",
         [](const TempDir& d, SettleTracker&) { Append(d / "album/a/b/photo.jpg", "second chunk"); },
         {{"album", 10000}}},
        {"an item gone before it settled",
         file("photo.jpg"),
         "photo.jpg",
         [](const TempDir& d, SettleTracker&) { ASSERT_EQ(::unlink((d / "photo.jpg").c_str()), 0); },
         {}},
        {"a hidden file", file(".photo.jpg"), ".photo.jpg", nothing, {}},
        {"a download under its working name", file("film.mkv.crdownload"), "film.mkv.crdownload", nothing, {}},
        {"a download renamed to its final name",
         file("film.mkv.part"),
         "film.mkv.part",
         [](const TempDir& d, SettleTracker& t) {
             ASSERT_EQ(::rename((d / "film.mkv.part").c_str(), (d / "film.mkv").c_str()), 0);
             t.Seen(kSource, "film.mkv", kStepMs);
         },
         {{"film.mkv", 7500}}},
        {"a placeholder while its .part stands beside it",
         [](const TempDir& d) {
             test::WriteFile(d / "report.pdf", "");
             test::WriteFile(d / "report.pdf.part", "half");
         },
         "report.pdf",
         nothing,
         {}},
        {"a placeholder replaced by its finished .part",
         [](const TempDir& d) {
             test::WriteFile(d / "report.pdf", "");
             test::WriteFile(d / "report.pdf.part", "half");
         },
         "report.pdf",
         [](const TempDir& d, SettleTracker& t) {
             ASSERT_EQ(::rename((d / "report.pdf.part").c_str(), (d / "report.pdf").c_str()), 0);
             t.Seen(kSource, "report.pdf", kStepMs);
         },
         {{"report.pdf", 7500}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Watched watched;
        c.make(watched.Dir());
        watched.tracker.Seen(kSource, c.seen, 0);
        Taken taken;
        for (std::int64_t now = kStepMs; now <= kEndMs; now += kStepMs) {
            if (now == kStepMs)
                c.halfway(watched.Dir(), watched.tracker);
            for (const SettleTracker::Due& due : watched.tracker.TakeDue(now)) {
                EXPECT_EQ(due.source, kSource);
                taken.emplace_back(due.name, now);
            }
        }
        EXPECT_EQ(taken, c.taken);
        EXPECT_EQ(watched.tracker.PendingCount(), 0u); // nothing kept, no deadline to wake for
        EXPECT_EQ(watched.tracker.NextDeadlineMs(), std::nullopt);
    }
}

TEST(SettleTracker, AFileAnotherProcessWritesWaitsUntilItIsClosed)
{
    watch::IgnoreLeaseSignals();
    Watched watched;
    test::WriteFile(watched.Dir() / "video.mp4", "all the bytes so far");
    test::OpenElsewhere writer(watched.Dir() / "video.mp4", O_WRONLY | O_APPEND);
    watched.tracker.Seen(kSource, "video.mp4", 0);
    EXPECT_EQ(watched.tracker.NextDeadlineMs(), kSettleMs);
    EXPECT_TRUE(watched.tracker.TakeDue(kSettleMs).empty());
    EXPECT_EQ(watched.tracker.NextDeadlineMs(), 2 * kSettleMs);
    writer.Stop();
    const auto due = watched.tracker.TakeDue(2 * kSettleMs);
    ASSERT_EQ(due.size(), 1u);
    EXPECT_EQ(due[0].name, "video.mp4");
}

TEST(SettleTracker, AFailedItemWaitsForAChangeIsLoggedOnceAndForgottenWhenGone)
{
    Watched watched;
    SettleTracker& tracker = watched.tracker;
    test::WriteFile(watched.Dir() / "locked.pdf", "v1");
    tracker.Seen(kSource, "locked.pdf", 0);
    auto due = tracker.TakeDue(kSettleMs);
    ASSERT_EQ(due.size(), 1u);
    EXPECT_TRUE(tracker.Failed(kSource, "locked.pdf", due[0].snapshot)); // news: log it

    // Listed again and again unchanged: not tried, and no second log line.
    for (std::int64_t now = kSettleMs; now < 4 * kSettleMs; now += kStepMs)
        tracker.Seen(kSource, "locked.pdf", now);
    EXPECT_EQ(tracker.NextDeadlineMs(), std::nullopt);
    EXPECT_FALSE(tracker.Failed(kSource, "locked.pdf", due[0].snapshot));

    // Changed: tried again once settled, and a new failure is news again.
    Append(watched.Dir() / "locked.pdf", " v2");
    tracker.Seen(kSource, "locked.pdf", 4 * kSettleMs);
    due = tracker.TakeDue(5 * kSettleMs);
    ASSERT_EQ(due.size(), 1u);
    EXPECT_TRUE(tracker.Failed(kSource, "locked.pdf", due[0].snapshot));

    // Gone from its source: nothing of it is kept.
    ASSERT_EQ(::unlink((watched.Dir() / "locked.pdf").c_str()), 0);
    const int fd = watched.Fd();
    tracker.Prune(kSource, [fd](const std::string& name) {
        struct stat st;
        return ::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    });
    EXPECT_EQ(tracker.FailedCount() + tracker.PendingCount(), 0u);
}

} // namespace
