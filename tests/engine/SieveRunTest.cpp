/*
 * Runs whole sieves over real folders from SieveFixture and checks what each run leaves: the
 * view's log lines, the run state's counters and the trees in source and destination. Several
 * tests act mid-run through the view's onPump or onLine hooks, to ask for a stop, delete sources,
 * or remove or swap a bin. Smart mode sends letters to their capital and digits to "#"; ByDate
 * uses each item's own modification time and the job's mask.
 */
#include "SieveFixture.h"
#include "tests/support/VersionTexts.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <gmock/gmock.h>
#include <regex>
#include <set>
#include <unistd.h>

namespace karvel::test {
namespace {

using ::testing::Contains;
using ::testing::Not;
using Strings = std::vector<std::string>;

class SieveRunTest : public SieveFixture
{
};

// A Smart copy of two files and a folder: apple.txt goes to A, 1.txt to # and beta whole to B,
// with the log lines in exactly this order.
TEST_F(SieveRunTest, CopyRunWritesItsLogLinesInOrder)
{
    WriteFile(source + "apple.txt", "12345");
    WriteFile(source + "1.txt", "123");
    MakeDirectory(source + "beta");
    WriteFile(source + "beta/inner.txt", "x");

    const RunOutcome outcome = Run(Job());

    // The cleanup removes every empty bin the run made, 25 here, leaving only the three that
    // received an item.
    EXPECT_EQ(view.Messages(), (Strings{VersionLogLine(), "Running on Linux. Enhanced file I/O enabled.",
                                        "Counting files and directories.", "Creating destination directories.",
                                        "Mode: Files will be copied to the destination.", "Sieving process started.",
                                        "Sieving process finished.", "Deleting empty directories.",
                                        "25 directories are empty and have been deleted.", "Files processed: 2",
                                        "Directories processed: 1", "Operation complete."}));
    // Messages compares the text without the stamp; each raw line must start with an [hh:mm:ss]
    // stamp.
    const std::regex stamp(R"(^\[\d\d:\d\d:\d\d\] .+)");
    for (const auto& line : view.lines)
        EXPECT_TRUE(std::regex_match(line, stamp)) << line;
    // Every line ends with a break except the last, which is left open.
    std::vector<bool> breaks(view.lines.size(), true);
    breaks.back() = false; // the last line has no line break
    EXPECT_EQ(view.breaks, breaks);

    EXPECT_FALSE(outcome.stopped);
    EXPECT_FALSE(outcome.anyFailed);
    EXPECT_EQ(ListNames(destination), (Strings{"#", "A", "B"}));
    EXPECT_EQ(ReadFile(destination + "A/apple.txt"), "12345");
    EXPECT_EQ(ReadFile(destination + "B/beta/inner.txt"), "x");
    EXPECT_EQ(ListNames(source), (Strings{"1.txt", "apple.txt", "beta"}));
    // Only top-level items are counted: three items, and 5 + 3 = 8 bytes from the two files, with
    // beta's contents counted in neither.
    EXPECT_EQ(state.ItemsTotal, 3);
    EXPECT_EQ(state.ItemsProcessed, 3);
    EXPECT_EQ(state.BytesProcessed, 8);
    EXPECT_EQ(view.progressMax, 3);
    EXPECT_EQ(view.progressValue, 3);
    // The file text stays at the counting message, and the run ends with one final refresh, its
    // timers stopped and the view no longer busy.
    EXPECT_EQ(view.currentFileText, "Counting files and directories...");
    EXPECT_EQ(view.finalRefreshes, 1);
    EXPECT_FALSE(view.timersOn);
    EXPECT_FALSE(view.busy);
}

// The cleanup removes only empty bins this run made: a folder of a bin's name that stood in
// the destination before stays, empty or not.
TEST_F(SieveRunTest, EmptyFoldersTheUserKeptStay)
{
    // Q and B stand before the run: both stay even though they are empty, and the deleted count is
    // the same 25 as in the copy test.
    WriteFile(source + "apple.txt", "a");
    MakeDirectory(destination + "Q");
    MakeDirectory(destination + "B");

    const RunOutcome outcome = Run(Job());

    EXPECT_FALSE(outcome.anyFailed);
    EXPECT_EQ(ListNames(destination), (Strings{"A", "B", "Q"}));
    EXPECT_THAT(view.Messages(), Contains("25 directories are empty and have been deleted."));
}

TEST_F(SieveRunTest, CopyModeLeavesUnselectedKindsInPlace)
{
    WriteFile(source + "apple.txt", "a");
    MakeDirectory(source + "beta");
    SieveJob job = Job(DirectoryMode::AllLetters);
    job.ProcessFiles = false;

    Run(job);

    EXPECT_THAT(view.Messages(), Contains("Files processed: 0"));
    EXPECT_THAT(view.Messages(), Contains("Directories processed: 1"));
    EXPECT_EQ(state.ItemsProcessed, 2);
    EXPECT_EQ(ListNames(destination), (Strings{"B"}));
}

TEST_F(SieveRunTest, DateModeSortsEachItemByItsOwnDate)
{
    // Each item goes to the bin of its own modification time: photos goes whole to 2005-12 by the
    // folder's date, not by the date of inside.jpg.
    WriteFile(source + "a.txt", "a");
    WriteFile(source + "b.txt", "b");
    MakeDirectory(source + "photos");
    WriteFile(source + "photos/inside.jpg", "j");
    SetModifiedTime(source + "a.txt", 2004, 2, 3);
    SetModifiedTime(source + "b.txt", 2004, 2, 27);
    SetModifiedTime(source + "photos", 2005, 12, 8);
    // A move with a mask: both source items leave, and date mode runs no cleanup, as the last
    // check shows.
    SieveJob job = Job(DirectoryMode::ByDate, true);
    job.DateMask = "yyyy-mm";

    const RunOutcome outcome = Run(job);

    EXPECT_FALSE(outcome.anyFailed);
    EXPECT_EQ(ListNames(destination), (Strings{"2004-02", "2005-12"}));
    EXPECT_EQ(ListNames(destination + "2004-02"), (Strings{"a.txt", "b.txt"}));
    EXPECT_EQ(ListNames(destination + "2005-12/photos"), (Strings{"inside.jpg"}));
    EXPECT_TRUE(ListNames(source).empty());
    EXPECT_THAT(view.Messages(), Contains("Directories will be created based on datetime. Mask: yyyy-mm"));
    EXPECT_THAT(view.Messages(), Contains("Mode: Files will be moved to the destination."));
    EXPECT_THAT(view.Messages(), ::testing::Not(Contains("Deleting empty directories.")));
}

TEST_F(SieveRunTest, StopDuringTheFirstItemTakesOneMoreThenEndsAborted)
{
    for (const char* name : {"a1", "b2", "c3", "d4", "e5"})
        WriteFile(source + name, name);
    // A Stop click handled while the run lets events run after its first item.
    view.onPump = [this] {
        // The stop is set once the first item is done; the run still takes the second, so two
        // items move and three stay.
        if (state.ItemsProcessed == 1)
            state.StopRequested = true;
    };

    const RunOutcome outcome = Run(Job(DirectoryMode::Smart, true));

    EXPECT_TRUE(outcome.stopped);
    EXPECT_EQ(state.ItemsProcessed, 2);
    EXPECT_EQ(ListNames(source).size(), 3u);
    // Two bins used instead of three gives 26 empty ones deleted, against 25 in the copy test.
    EXPECT_EQ(ListNames(destination).size(), 2u); // the cleanup still removed the empty bins
    EXPECT_THAT(view.Messages(), Contains("26 directories are empty and have been deleted."));
    EXPECT_EQ(view.Messages().back(), "Operation complete.");
}

// A stop heard once the last item is taken (say, while the last batch goes to the disk) has
// nothing left to stop: the run is complete and says when the stop came.
TEST_F(SieveRunTest, AStopAfterTheLastItemEndsComplete)
{
    // A stop set with stopAfter items taken is heard one item later. At 4 or 5, all five are taken
    // and the run completes. At 3, the stop is heard after the fourth, one item stays and the run
    // is stopped.
    const struct
    {
        std::int32_t stopAfter; // items taken when Stop is clicked (heard after one more); -1: with the end lines
        bool stopped;
        std::size_t leftInSource;
    } cases[] = {{-1, false, 0}, {5, false, 0}, {4, false, 0}, {3, true, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stopAfter);
        TempDir place;
        SieveJob job = Job(DirectoryMode::Smart, true);
        job.Sources = {place / "src/"};
        job.Destination = place / "dst/";
        MakeDirectory(job.Sources[0]);
        MakeDirectory(job.Destination);
        for (const char* name : {"a1", "b2", "c3", "d4", "e5"})
            WriteFile(job.Sources[0] + name, name);
        RecordingRunView stopping;
        RunState counters;
        stopping.onPump = [&] {
            if (counters.ItemsProcessed == c.stopAfter)
                counters.StopRequested = true;
        };
        // A stopAfter of -1 requests the stop only when the finished line is written, after every
        // item.
        stopping.onLine = [&](const std::string& line) {
            if (c.stopAfter < 0 && line.find("Sieving process finished.") != std::string::npos)
                counters.StopRequested = true;
        };

        const RunOutcome outcome = RunSieve(stopping, counters, job);

        EXPECT_EQ(outcome.stopped, c.stopped);
        EXPECT_EQ(ListNames(job.Sources[0]).size(), c.leftInSource);
        const auto messages = stopping.Messages();
        const bool told =
            std::find(messages.begin(), messages.end(), "Stop came after the last item.") != messages.end();
        // The note about a late stop appears exactly when the run was not stopped, and then just
        // before the last line.
        EXPECT_EQ(told, !c.stopped);
        EXPECT_EQ(messages.back(), "Operation complete.");
        if (told) {
            EXPECT_EQ(messages[messages.size() - 2], "Stop came after the last item.");
        }
    }
}

TEST_F(SieveRunTest, AStopAskedForWhileCountingIsNotLost)
{
    for (const char* name : {"a1", "b2", "c3"})
        WriteFile(source + name, name);
    // A stop set before counting still lets one item through, by the same one-more rule as a stop
    // during the run.
    state.StopRequested = true; // a window running the engine on a worker thread may be closed this early

    const RunOutcome outcome = Run(Job());

    EXPECT_TRUE(outcome.stopped);
    EXPECT_EQ(state.ItemsProcessed, 1);
}

TEST_F(SieveRunTest, MoveAcrossFileSystems)
{
    // /dev/shm serves as a second file system, and the test is skipped where it is not one, so the
    // move cannot be a plain rename.
    TempDir other("/dev/shm");
    if (!OnDifferentFileSystems(other.Path(), destination))
        GTEST_SKIP() << "/dev/shm is on the same file system as " << destination;
    WriteFile(other / "notes.txt", "far away");
    MakeDirectory(other / "album");
    WriteFile(other / "album/song.ogg", "la");
    SieveJob job = Job(DirectoryMode::Smart, true);
    job.Sources = {other.Path()};

    const RunOutcome outcome = Run(job);

    EXPECT_FALSE(outcome.anyFailed);
    EXPECT_EQ(ReadFile(destination + "N/notes.txt"), "far away");
    EXPECT_EQ(ReadFile(destination + "A/album/song.ogg"), "la");
    EXPECT_TRUE(ListNames(other.Path()).empty());
    // 8 is the length of "far away"; album's contents add nothing, as in the copy test.
    EXPECT_EQ(state.BytesProcessed, 8);
}

TEST_F(SieveRunTest, DestinationInsideASourceLosesNothing)
{
    // Runs in both modes with the fixture's view reused, so its lines are cleared before each run.
    for (const bool move : {false, true}) {
        SCOPED_TRACE(move ? "move" : "copy");
        TempDir here;
        WriteFile(here / "apple.txt", "a");
        SieveJob job = Job(DirectoryMode::Smart, move);
        job.Sources = {here.Path()};
        job.Destination = here / "out/";
        MakeDirectory(job.Destination);
        view.lines.clear();

        const RunOutcome outcome = Run(job);

        // The destination is the run's own output, never an item: left alone without a failure.
        EXPECT_FALSE(outcome.anyFailed);
        // out sits inside the source it is filled from; it must not be taken as an item, so no
        // error copies it and it ends up holding only A.
        EXPECT_THAT(view.Messages(), Not(Contains(::testing::StartsWith("ShellCopy Error copying directory out"))));
        EXPECT_EQ(ReadFile(here / "out/A/apple.txt"), "a");
        EXPECT_EQ(Exists(here / "apple.txt"), !move);
        EXPECT_EQ(ListNames(here / "out"), (Strings{"A"}));
    }
}

// A date bin removed during the run (by the user, or a cleanup) is made again when the next
// item needs it, also one whose copy waits to be named in it (ext4 refuses an unnamed file in
// a removed folder with EPERM, others take it and refuse its name).
TEST_F(SieveRunTest, ADateBinGoneMissingIsMadeAgain)
{
    TempDir shm("/dev/shm");
    for (const bool move : {false, true}) {
        for (const std::string& place : {root.Path(), shm.Path()}) {
            SCOPED_TRACE(std::string(move ? "move to " : "copy to ") + place);
            TempDir here(place);
            const std::string from = here / "src/";
            const std::string to = here / "dst/";
            MakeDirectory(from);
            MakeDirectory(to);
            const Strings names{"first.txt", "second.txt", "third.txt"};
            for (const std::string& name : names) {
                WriteFile(from + name, name);
                SetModifiedTime(from + name, 2005, 12, 8);
            }
            SieveJob job = Job(DirectoryMode::ByDate, move);
            job.Sources = {from};
            job.Destination = to;
            job.DateMask = "yyyy-mm";
            // removed is set only once, so the bin is taken away after the first item alone, and
            // the later items must make it anew.
            bool removed = false;
            view.onPump = [&] {
                // After the first item: its name (a rename, or the copy's link) waits for the
                // batch's flush, so the bin is still empty.
                if (!removed && IsDirectory(to + "2005-12"))
                    removed = std::filesystem::remove(to + "2005-12");
            };

            const RunOutcome outcome = Run(job);

            EXPECT_TRUE(removed);
            EXPECT_FALSE(outcome.anyFailed) << ::testing::PrintToString(view.Messages());
            // All three names end up in the bin, so the first item, whose name was still pending
            // when its bin vanished, was placed again too.
            EXPECT_EQ(ListNames(to + "2005-12"), names);
            for (const std::string& name : names)
                EXPECT_EQ(ReadFile(to + "2005-12/" + name), name);
            EXPECT_EQ(ListNames(from), move ? Strings{} : names);
            view.lines.clear();
        }
    }
}

// More bins than stay open (a bin per day): a bin closed meanwhile is opened again only as the
// very folder it was. One put in its place by someone else receives nothing; the rest arrive.
TEST_F(SieveRunTest, ABinOpenedAgainMustBeTheSameFolder)
{
    const std::string later = root / "later/";
    MakeDirectory(later);
    // 80 files, one per day: day d goes to month 1 + (d - 1) / 28 and day 1 + (d - 1) % 28. So day
    // 29 is 2005-02-01 and day 80 is 2005-03-24, giving 80 date bins in all.
    for (int day = 1; day <= 80; ++day) {
        const std::string name = std::to_string(day);
        WriteFile(source + name, name);
        SetModifiedTime(source + name, 2005, 1 + (day - 1) / 28, 1 + (day - 1) % 28);
    }
    // The bin of the first item listed is the first closed.
    const std::string first = std::filesystem::directory_iterator(source)->path().filename();
    // Directory order is not fixed, so the first item's day is read back from its name, and
    // binName is made by the same formula.
    const int day = std::stoi(first);
    char binName[32];
    std::snprintf(binName, sizeof binName, "2005-%02d-%02d", 1 + (day - 1) / 28, 1 + (day - 1) % 28);
    // again, in the second source, falls on that same day and so must go to the first item's bin.
    WriteFile(later + "again", "again");
    SetModifiedTime(later + "again", 2005, 1 + (day - 1) / 28, 1 + (day - 1) % 28);
    SieveJob job = Job(DirectoryMode::ByDate);
    job.DateMask = "yyyy-mm-dd";
    job.Sources.push_back(later);
    const std::string bin = destination + binName;
    bool swapped = false;
    view.onPump = [&] { // once the first source is through
        // 80 entries means every first-source bin exists; the bin is then renamed away and an
        // empty folder of its name is put in its place, once.
        if (!swapped && ListNames(destination).size() == 80) {
            std::filesystem::rename(bin, destination + "moved-away");
            MakeDirectory(bin);
            swapped = true;
        }
    };

    const RunOutcome outcome = Run(job);

    EXPECT_TRUE(swapped);
    // The replacement folder is refused: it stays empty, moved-away keeps the first item, and the
    // destination holds 80 bins plus moved-away, 81 in all.
    EXPECT_TRUE(outcome.anyFailed);
    EXPECT_THAT(view.Messages(), Contains("CopyFile Error (the bin " + std::string(binName) +
                                          " was replaced by another folder during the run) on again"));
    EXPECT_TRUE(ListNames(bin).empty());
    EXPECT_EQ(ListNames(destination + "moved-away"), (Strings{first}));
    EXPECT_EQ(ListNames(destination).size(), 81u);
}

TEST_F(SieveRunTest, BinNamesOutsideTheDestinationFailTheirItems)
{
    // A mask of ".." must never reach outside the destination.
    for (const std::string mask : {".."}) {
        SCOPED_TRACE(mask);
        TempDir here;
        const std::string dst = here / "dst/";
        MakeDirectory(dst);
        // src.txt sits in here, the parent of dst that ".." would name, so an unchanged listing of
        // here proves nothing landed there.
        WriteFile(here / "src.txt", "s");
        MakeDirectory(source + "d");
        WriteFile(source + "a.txt", "a");
        SieveJob job = Job(DirectoryMode::ByDate);
        job.Destination = dst;
        job.DateMask = mask;
        view.lines.clear();

        const RunOutcome outcome = Run(job);

        // Both the file and the folder fail with Invalid argument, and dst stays empty.
        EXPECT_TRUE(outcome.anyFailed);
        EXPECT_THAT(view.Messages(), Contains("CopyFile Error (Invalid argument) on a.txt"));
        EXPECT_THAT(view.Messages(), Contains("ShellCopy Error copying directory d (Invalid argument)."));
        EXPECT_EQ(ListNames(here.Path()), (Strings{"dst", "src.txt"}));
        EXPECT_TRUE(ListNames(dst).empty());
    }
}

TEST_F(SieveRunTest, LongDateNamesOneBinPerDay)
{
    WriteFile(source + "a.txt", "a");
    SetModifiedTime(source + "a.txt", 2004, 2, 3);

    SieveJob job = Job(DirectoryMode::ByDate);
    // The Long Date mask spells out the weekday, month, day and year, giving one bin per day.
    job.DateMask = "Long Date";

    EXPECT_FALSE(Run(job).anyFailed);
    EXPECT_EQ(ReadFile(destination + "Tuesday, February 3, 2004/a.txt"), "a");
}

TEST_F(SieveRunTest, UnsafeCatchAllIsNotMadeAndTheCleanupStaysInside)
{
    // "_build" goes to the catch-all, whose name ".." is refused, so its copy fails.
    WriteFile(source + "_build", "b");
    SieveJob job = Job();
    job.CatchAllName = "..";

    const RunOutcome outcome = Run(job);

    EXPECT_TRUE(outcome.anyFailed);
    EXPECT_THAT(view.Messages(), Contains("CopyFile Error (Invalid argument) on _build"));
    // The cleanup still removes the run's empty bins, 27 here, but never goes above the
    // destination; the destination stays, and root keeps only dst and src.
    EXPECT_THAT(view.Messages(), Contains("27 directories are empty and have been deleted."));
    EXPECT_TRUE(IsDirectory(destination));
    EXPECT_EQ(ListNames(root.Path()), (Strings{"dst", "src"}));
}

TEST_F(SieveRunTest, ByteCountsGoPastTwoGibibytes)
{
    // Sparse, and moved by a rename: large in size, cheap to make and to move.
    const std::int64_t size = 3LL << 30;
    WriteFile(source + "big.iso", "");
    // truncate makes the file 3 << 30 = 3,221,225,472 bytes without writing data, past the
    // 2,147,483,647 that a signed 32-bit count holds.
    ASSERT_EQ(::truncate((source + "big.iso").c_str(), size), 0);
    WriteFile(source + "small.txt", "12345");

    Run(Job(DirectoryMode::Smart, true));

    EXPECT_EQ(state.BytesProcessed, size + 5);
}

TEST_F(SieveRunTest, UnreadableSourcesAndEntriesAreLoggedAndTheRunGoesOn)
{
    WriteFile(source + "a1", "a");
    WriteFile(source + "b2", "b");
    // The listing has both names in hand; the second vanishes before its turn.
    view.onPump = [this] {
        // Both names are deleted after the first item, so whichever comes second fails
        // GetAttributes; the listing order is not fixed, hence the regex.
        if (state.ItemsProcessed == 1) {
            std::remove((source + "a1").c_str());
            std::remove((source + "b2").c_str());
        }
    };
    SieveJob job = Job();
    // The missing first source is logged as a ListDirectory error, and the run goes on to the next
    // source.
    job.Sources = {root / "missing/", source};

    const RunOutcome outcome = Run(job);

    EXPECT_TRUE(outcome.anyFailed);
    const auto messages = view.Messages();
    EXPECT_THAT(messages, Contains("ListDirectory Error (No such file or directory) on " + root / "missing/"));
    EXPECT_THAT(messages,
                Contains(::testing::MatchesRegex("GetAttributes Error \\(No such file or directory\\) on (a1|b2)")));
    // The failed item still counts as processed, and the log ends normally.
    EXPECT_EQ(state.ItemsProcessed, 2);
    EXPECT_EQ(messages.back(), "Operation complete.");
}

TEST_F(SieveRunTest, MovesTwentyThousandEntriesEachIntoItsBin)
{
    const std::string firsts = "abcdefghijklmnopqrstuvwxyz0123456789_(";
    std::set<std::string> expected;
    for (int i = 0; i < 20000; ++i) {
        // First characters cycle through 38: letters go to their capital, digits to "#", and "_"
        // and "(" to "_Misc"; for example, i = 37 gives "(37" in "_Misc".
        const char first = firsts[i % firsts.size()];
        const std::string name = std::string(1, first) + std::to_string(i);
        WriteFile(source + name, "");
        const std::string bin = std::isalpha(static_cast<unsigned char>(first))
                                    ? std::string(1, static_cast<char>(std::toupper(first)))
                                : std::isdigit(static_cast<unsigned char>(first)) ? "#"
                                                                                  : "_Misc";
        expected.insert(bin + "/" + name);
    }

    const RunOutcome outcome = Run(Job(DirectoryMode::Smart, true));

    EXPECT_FALSE(outcome.anyFailed);
    EXPECT_EQ(state.ItemsProcessed, 20000);
    EXPECT_TRUE(ListNames(source).empty());
    std::set<std::string> found;
    // Collects bin/name pairs, so the comparison checks both that every item arrived and that each
    // arrived in its own bin.
    for (const auto& bin : ListNames(destination)) {
        for (const auto& name : ListNames(destination + bin))
            found.insert(bin + "/" + name);
    }
    EXPECT_EQ(found, expected);
}

} // namespace
} // namespace karvel::test
