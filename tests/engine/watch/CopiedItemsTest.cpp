// What a watch in copy mode copied is known again after a restart of the same job, and only
// while the item is unchanged; a state file that is torn, of another job, another user's or a
// link is never believed; saving replaces the file whole or not at all, owner-only, and never
// writes through a link put at its name.

#include "core/engine/watch/CopiedItems.h"

#include "core/engine/transfer/SafeNames.h"
#include "tests/support/ScratchMount.h"
#include "tests/support/TempDir.h"

#include <algorithm>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace karvel;
using karvel::test::TempDir;
using watch::CopiedItems;

namespace {

// Used as another user's id when a damage case gives the state file away with chown.
constexpr uid_t kNobody = 65534;

// A source with items of awkward names, and a journal folder for the state.
class CopiedItemsTest : public ::testing::Test
{
protected:
    // Only the runs folder and the source are created; the second source and the destination are
    // just paths. The job's fields feed FileName, so changing Destination later makes the tests
    // read and write a different state file.
    CopiedItemsTest()
    {
        test::MakeDirectory(m_top / "runs");
        ::chmod((m_top / "runs").c_str(), 0700);
        test::MakeDirectory(m_top / "source");
        for (const std::string& name : kNames)
            test::WriteFile(m_top / "source/" + name, "bytes of " + name);
        m_job.Sources = {m_top / "source/", m_top / "second/"};
        m_job.Destination = m_top / "bins/";
    }

    // The folder where CopiedItems keeps its state file.
    std::string Runs() const { return m_top / "runs"; }
    std::string Item(const std::string& name) const { return m_top / "source/" + name; }
    // Recomputed from m_job on each call, so it follows any change to Destination.
    std::string StatePath() const { return m_top / "runs/" + CopiedItems::FileName(m_job); }

    // Uses lstat, so a link would be described itself, not its target. A failed call is reported
    // through EXPECT_EQ.
    struct stat Stat(const std::string& name) const
    {
        struct stat st;
        EXPECT_EQ(::lstat(Item(name).c_str(), &st), 0);
        return st;
    }

    // A state with every item remembered in source 0, saved.
    void SaveAll()
    {
        // The constructor reads any saved state, as KnownAfterRestart relies on, so this save adds
        // every item in source 0 on top of what was loaded.
        CopiedItems copied(m_job, Runs());
        for (const std::string& name : kNames)
            copied.Remember(0, name, Stat(name));
        ASSERT_EQ(copied.Save(), 0);
    }

    // Returns kNames.size() when the saved state was believed whole, and 0 when none of it was.
    std::size_t KnownAfterRestart() const
    {
        const CopiedItems copied(m_job, Runs());
        std::size_t unchanged = 0;
        for (const std::string& name : kNames)
            unchanged += copied.Unchanged(0, name, Stat(name)) ? 1 : 0;
        return unchanged;
    }

    // Holds a newline, a percent escape and bytes that are not UTF-8, so the state file's encoding
    // must carry each of them back unchanged.
    const std::vector<std::string> kNames{"photo.jpg", "line\nbreak %20", "\xff\xfe not utf-8", "album"};
    TempDir m_top;
    SieveJob m_job;
};

// expected says whether the item must still be recognised once change has run.
struct Change
{
    const char* what;
    std::function<void(const std::string& path)> change;
    bool expected; // still known as copied
};

TEST_F(CopiedItemsTest, ARestartKnowsWhatWasCopiedWhileItStaysUnchanged)
{
    SaveAll();
    ASSERT_EQ(KnownAfterRestart(), kNames.size());
    struct stat before = Stat("photo.jpg");
    const Change changes[] = {
        {"left alone", [](const std::string&) {}, true},
        {"grown",
         [](const std::string& path) {
             const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
             ASSERT_EQ(::write(fd, "x", 1), 1);
             ::close(fd);
         },
         false},
        {"touched",
         [](const std::string& path) {
             // A fixed later time for both access and modification.
             const struct timespec later[2] = {{2000000000, 0}, {2000000000, 0}};
             ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), later, 0), 0);
         },
         false},
        {"replaced by a file of the same size and time",
         [&before](const std::string& path) {
             // The new file matches the old one in content, size and both times, but it is another
             // file put in place by rename. Expecting false means Unchanged checks more than size
             // and times.
             test::WriteFile(path + ".new", "bytes of photo.jpg");
             const struct timespec same[2] = {before.st_atim, before.st_mtim};
             ASSERT_EQ(::utimensat(AT_FDCWD, (path + ".new").c_str(), same, 0), 0);
             ASSERT_EQ(::rename((path + ".new").c_str(), path.c_str()), 0);
         },
         false},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        // A fresh save and a fresh before for each case, so one change does not carry into the
        // next.
        SaveAll();
        before = Stat("photo.jpg");
        c.change(Item("photo.jpg"));
        const CopiedItems copied(m_job, Runs());
        EXPECT_EQ(copied.Unchanged(0, "photo.jpg", Stat("photo.jpg")), c.expected);
    }
    // The same name in another source, or another job, knows nothing of it.
    const CopiedItems copied(m_job, Runs());
    // The same name in source 1 was never remembered.
    EXPECT_FALSE(copied.Unchanged(1, "photo.jpg", Stat("photo.jpg")));
    m_job.Destination = m_top / "other bins/";
    EXPECT_EQ(KnownAfterRestart(), 0u);
}

TEST_F(CopiedItemsTest, OnlyItemsStillInTheirSourceAreKept)
{
    SaveAll();
    {
        CopiedItems copied(m_job, Runs());
        copied.Remember(1, "elsewhere.jpg", Stat("photo.jpg"));
        // Four names were saved in source 0 and two are kept here. Adding the one entry remembered
        // in source 1 gives the three counted below.
        copied.ForgetAllBut(0, {"photo.jpg", "album"});
        ASSERT_EQ(copied.Save(), 0);
    }
    const CopiedItems copied(m_job, Runs());
    EXPECT_EQ(copied.Count(), 3u); // the two named in source 0, and source 1's untouched
    EXPECT_TRUE(copied.Unchanged(0, "album", Stat("album")));
    EXPECT_FALSE(copied.Unchanged(0, "line\nbreak %20", Stat("line\nbreak %20")));
}

// Once the item has been edited, Unchanged is false. IsEarlierCopy must then recognise the file in
// the bin only while it still matches what was recorded at copy time. A different file with the
// recorded content and times passes; an edit of the same length, another file, or a folder with
// the same times does not. Source 1 never matches.
TEST_F(CopiedItemsTest, AChangedItemKnowsItsOwnEarlierCopyInTheBin)
{
    test::MakeDirectory(m_top / "bin");
    const struct stat copiedAs = Stat("photo.jpg");
    const auto copyAsCopied = [&](const std::string& path) {
        test::WriteFile(path, "bytes of photo.jpg"); // as it was when copied
        const struct timespec times[2] = {copiedAs.st_atim, copiedAs.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    };
    {
        CopiedItems copied(m_job, Runs());
        copied.Remember(0, "photo.jpg", copiedAs);
        ASSERT_EQ(copied.Save(), 0);
    }
    test::WriteFile(Item("photo.jpg"), "the photo, edited"); // the item changed since its copy
    const Change inBin[] = {
        {"the copy as made", copyAsCopied, true},
        {"the copy edited in the bin",
         [&](const std::string& path) {
             copyAsCopied(path);
             test::WriteFile(path, "bytes of photo.jpX");
         },
         false},
        {"another file of that name", [](const std::string& path) { test::WriteFile(path, "someone else's"); }, false},
        {"a folder of that name",
         [&](const std::string& path) {
             test::MakeDirectory(path);
             const struct timespec times[2] = {copiedAs.st_atim, copiedAs.st_mtim};
             ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
         },
         false},
    };
    for (const Change& c : inBin) {
        SCOPED_TRACE(c.what);
        // A new folder per case, so each case sees only its own photo.jpg.
        test::TempDir bin;
        c.change(bin / "photo.jpg");
        struct stat there;
        // lstat, so the folder case is described as a folder.
        ASSERT_EQ(::lstat((bin / "photo.jpg").c_str(), &there), 0);
        const CopiedItems copied(m_job, Runs());
        EXPECT_FALSE(copied.Unchanged(0, "photo.jpg", Stat("photo.jpg")));
        EXPECT_EQ(copied.IsEarlierCopy(0, "photo.jpg", there), c.expected);
        EXPECT_FALSE(copied.IsEarlierCopy(1, "photo.jpg", there));
    }
}

struct Damage
{
    const char* what;
    std::function<void(const std::string& state, const std::string& runs)> damage;
};

TEST_F(CopiedItemsTest, ATornForeignOrLinkedStateFileIsNeverBelieved)
{
    // Returns a damage that drops the last bytes of the state file; cut(3) ends it inside its last
    // line.
    const auto cut = [](std::size_t bytes) {
        return [bytes](const std::string& state, const std::string&) {
            const std::string text = test::ReadFile(state);
            test::WriteFile(state, text.substr(0, text.size() - bytes));
        };
    };
    const Damage damages[] = {
        {"cut inside its last line", cut(3)},
        {"cut to a line's end (the end record lost)",
         [](const std::string& state, const std::string&) {
             const std::string text = test::ReadFile(state);
             // The search starts two bytes from the end to pass over the final newline, so exactly
             // the last line is dropped. For "a\nb\n" (size 4), rfind('\n', 2) is 1 and the result
             // is "a\n".
             test::WriteFile(state, text.substr(0, text.rfind('\n', text.size() - 2) + 1));
         }},
        {"a byte garbled",
         [](const std::string& state, const std::string&) {
             std::string text = test::ReadFile(state);
             // Flipping bit 0x20 keeps the length, so only a check of the content itself can
             // notice.
             text[text.size() / 2] ^= 0x20;
             test::WriteFile(state, text);
         }},
        {"another user's",
         [](const std::string& state, const std::string&) { ASSERT_EQ(::chown(state.c_str(), kNobody, kNobody), 0); }},
        {"a link to a sound copy",
         [](const std::string& state, const std::string& runs) {
             // The intact file is moved aside and a relative link takes its name. Reading through
             // the link would find valid content, so 0 known means the link itself is refused.
             ASSERT_EQ(::rename(state.c_str(), (runs + "/sound copy").c_str()), 0);
             ASSERT_EQ(::symlink("sound copy", state.c_str()), 0);
         }},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        // Each damage starts from a freshly saved state.
        SaveAll();
        d.damage(StatePath(), Runs());
        EXPECT_EQ(KnownAfterRestart(), 0u);
    }
    // Another job's state under this job's name.
    SaveAll();
    // The other job's file is valid in itself. Believing none of it under this job's name shows
    // the content is tied to the job, not only to the file name.
    const std::string ours = StatePath();
    m_job.Destination = m_top / "other bins/";
    SaveAll();
    ASSERT_EQ(::rename(StatePath().c_str(), ours.c_str()), 0);
    m_job.Destination = m_top / "bins/";
    EXPECT_EQ(KnownAfterRestart(), 0u);
}

TEST_F(CopiedItemsTest, SavingIsOwnerOnlyWholeAndFollowsNoLink)
{
    // With umask 0, a mode of 0600 can only come from the save itself. The link at the state's
    // name must be replaced, not written through.
    const mode_t umask = ::umask(0);
    test::WriteFile(m_top / "victim", "not the state");
    ASSERT_EQ(::symlink((m_top / "victim").c_str(), StatePath().c_str()), 0);
    SaveAll();
    ::umask(umask);
    struct stat st;
    ASSERT_EQ(::lstat(StatePath().c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(test::ReadFile(m_top / "victim"), "not the state");
    // Only the state file remains, so no hidden temporary file is left behind.
    EXPECT_EQ(test::ListNames(Runs()), std::vector<std::string>{CopiedItems::FileName(m_job)});
    EXPECT_EQ(KnownAfterRestart(), kNames.size());
}

// A save cut short (a kill, a power cut) leaves its hidden file: the next watch removes it,
// never one of a run still going.
TEST_F(CopiedItemsTest, ASaveCutShortLeavesNothingOnceTheWatchStartsAgain)
{
    // Kept so the run can be set back after making a leftover name under another run.
    const std::string running = transfer::HiddenNameRun();
    transfer::SetHiddenNameRun("p4194303"); // a process that is no more
    const std::string leftover = transfer::NewHiddenName();
    transfer::SetHiddenNameRun(running);
    const std::string going = transfer::NewHiddenName(); // this process's: still going
    test::WriteFile(Runs() + "/" + leftover, "torn");
    test::WriteFile(Runs() + "/" + going, "being written");
    // The save removes the dead run's leftover but keeps this run's hidden file. expected is
    // sorted to match the order in which ListNames returns names.
    SaveAll();
    std::vector<std::string> expected{going, CopiedItems::FileName(m_job)};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(test::ListNames(Runs()), expected);
}

TEST_F(CopiedItemsTest, ASaveOnAFullDiskLeavesTheLastStateWhole)
{
    KARVEL_SKIP_UNLESS_ROOT("mount a tiny file system");
    // The mount's root now stands at that path, so its mode is set again on the next line.
    const test::ScratchMount mount = test::ScratchMount::Tmpfs(Runs(), 32 << 10);
    ASSERT_EQ(::chmod(Runs().c_str(), 0700), 0);
    SaveAll();
    CopiedItems copied(m_job, Runs());
    // 2000 names of over 100 bytes each come to about 200 KB, far beyond the 32 KiB (32 << 10)
    // file system, so this save must fail with ENOSPC. The file from the first save must stay
    // whole and still be fully believed.
    for (int i = 0; i < 2000; ++i)
        copied.Remember(1, std::string(100, 'n') + std::to_string(i), Stat("photo.jpg"));
    EXPECT_EQ(copied.Save(), ENOSPC);
    EXPECT_EQ(test::ListNames(Runs()), std::vector<std::string>{CopiedItems::FileName(m_job)});
    EXPECT_EQ(KnownAfterRestart(), kNames.size());
}

} // namespace
