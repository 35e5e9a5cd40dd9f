/*
 * Checks that ReadTakenDate and ReadTaken find when a photo or movie was taken: fixtures are built
 * as files in a temporary folder and each result is formatted with FormatDateMask into a month and
 * an hour bin. Suite setup pins TZ to a zone nine hours east of UTC and writes every fixture from
 * Cases() once into a static TempDir that the tests share. Suite teardown deletes that folder and
 * restores the caller's TZ. Further tests cover movie headers on both video clocks, the bytes read
 * from a very large video, file times left untouched, and paths that are not regular files.
 */
#include "core/engine/TakenDate.h"

#include "core/engine/DateMask.h"
#include "tests/support/PhotoFixtures.h"
#include "tests/support/TempDir.h"

#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace karvel::test {
namespace {

using Maker = std::function<void(const std::string&)>;

// The tags are captured by value, so the returned maker stays valid after the vector argument is
// gone. With no tags, the picture is left untagged, as no-tags.jpg needs.
Maker Photo(std::vector<std::string> tags)
{
    return [tags](const std::string& path) {
        MakePicture(path);
        if (!tags.empty())
            WriteTags(path, tags);
    };
}

// Lets a fixture be built normally and then damaged in place. first must run before second,
// because each damage step edits bytes that first wrote.
Maker Then(Maker first, std::function<void(const std::string&)> second)
{
    return [first, second](const std::string& path) {
        first(path);
        second(path);
    };
}

// An empty byMonth means ReadTakenDate must return no value, and byHour is then not checked.
struct Case
{
    std::string name;
    Maker make;
    std::string byMonth; // bin under "yyyy-mm"; empty: no taken date
    std::string byHour;  // bin under "yyyy-mm-dd hh"
};

// The damage lambdas search for this tag's exact value text to blank it, change it or cut the file
// inside it.
const std::string kJuly = "-DateTimeOriginal=2021:07:04 18:30:00";

// Built fresh on each call, so setup and the checking test see the same list in the same order.
// Worked example: camera.mp4's header of 2021-07-04 16:30 UTC plus nine hours is 2021-07-05 01:30,
// so its hour bin is "2021-07-05 01" while its month stays "2021-07". clip.3gp crosses a year the
// same way: 2020-12-31 20:00 becomes 2021-01-01 05.
std::vector<Case> Cases()
{
    return {
        {"original.jpg", Photo({kJuly}), "2021-07", "2021-07-04 18"},
        {"both.jpg", Photo({"-DateTimeOriginal=2019:03:02 08:15:00", "-CreateDate=2020:05:06 09:00:00"}), "2019-03",
         "2019-03-02 08"},
        {"digitized.jpg", Photo({"-CreateDate=2020:05:06 09:00:00"}), "2020-05", "2020-05-06 09"},
        {"zero-original.jpg", Photo({"-DateTimeOriginal#=0000:00:00 00:00:00", "-CreateDate=2020:05:06 09:00:00"}),
         "2020-05", "2020-05-06 09"},
        {"zero.jpg", Photo({"-DateTimeOriginal#=0000:00:00 00:00:00"}), "", ""},
        {"blank.jpg",
         Then(Photo({kJuly}),
              [](const std::string& p) { ReplaceInFile(p, "2021:07:04 18:30:00", std::string(19, ' ')); }),
         "", ""},
        {"impossible-day.jpg",
         Then(Photo({kJuly}),
              [](const std::string& p) { ReplaceInFile(p, "2021:07:04 18:30:00", "2021:02:30 18:30:00"); }),
         "", ""},
        {"out-of-range.jpg", Photo({"-DateTimeOriginal=1850:01:01 12:00:00"}), "", ""},
        {"truncated.jpg",
         Then(Photo({kJuly}),
              [](const std::string& p) { ::truncate(p.c_str(), static_cast<off_t>(FindInFile(p, "2021:07") + 4)); }),
         "", ""},
        {"no-tags.jpg", Photo({}), "", ""},
        {"photo.tif", Photo({"-DateTimeOriginal=2018:11:12 07:00:00"}), "2018-11", "2018-11-12 07"},
        {"photo.png", Photo({"-DateTimeOriginal=2017:10:09 06:00:00"}), "2017-10", "2017-10-09 06"},
        {"photo.webp", Photo({"-DateTimeOriginal=2016:09:08 05:00:00"}), "2016-09", "2016-09-08 05"},
        {"photo.heic", Photo({"-DateTimeOriginal=2015:08:07 04:00:00"}), "2015-08", "2015-08-07 04"},
        {"photo.avif", Photo({"-DateTimeOriginal=2014:06:05 03:00:00"}), "2014-06", "2014-06-05 03"},
        // Movie headers are in UTC and come out on the local clock (UTC+9 here)...
        {"camera.mp4", [](const std::string& p) { MakeMovie(p, "isom", MovieHeaderSeconds(2021, 7, 4, 16, 30)); },
         "2021-07", "2021-07-05 01"},
        {"clip.3gp", [](const std::string& p) { MakeMovie(p, "3gp4", MovieHeaderSeconds(2020, 12, 31, 20, 0)); },
         "2021-01", "2021-01-01 05"},
        // ... unless the file records where it was taken: then its own wall clock.
        {"phone.mov",
         [](const std::string& p) {
             MakeMovie(p, "qt  ", MovieHeaderSeconds(2021, 7, 4, 16, 30));
             // The key carries its own +02:00 offset, so its 18:30 wall time is expected, not the
             // header's 16:30 UTC shifted to 01:30.
             WriteTags(p, {"-Keys:CreationDate=2021:07:04 18:30:00+02:00"});
         },
         "2021-07", "2021-07-04 18"},
        {"tagged.mp4",
         [](const std::string& p) {
             MakeMovie(p, "isom");
             // A CreateDate with no offset is expected to be read as UTC: 03 plus nine hours gives
             // hour 12.
             WriteTags(p, {"-QuickTime:CreateDate=2013:05:04 03:02:01"});
         },
         "2013-05", "2013-05-04 12"},
        {"unset.mp4", [](const std::string& p) { MakeMovie(p, "isom"); }, "", ""},
        {"notes.txt", [](const std::string& p) { WriteFile(p, "2021:07:04 18:30:00"); }, "", ""},
        {"empty.jpg", [](const std::string& p) { WriteFile(p, ""); }, "", ""},
    };
}

class TakenDateTest : public testing::Test
{
protected:
    // Records whether TZ was set as well as its value, because an absent TZ is restored by
    // unsetting it, not by setting it empty. tzset is needed so the new zone takes effect for
    // later local-time conversions.
    static void SetUpTestSuite()
    {
        // A zone without daylight saving, far from UTC, so that a missed conversion shows.
        const char* zone = std::getenv("TZ");
        s_savedZone = zone ? zone : "";
        s_hadZone = zone != nullptr;
        ::setenv("TZ", "JST-9", 1);
        ::tzset();
        // On the heap so the folder lives across all tests of the suite until TearDownTestSuite
        // deletes it.
        s_files = new TempDir();
        for (const Case& c : Cases())
            c.make(*s_files / c.name);
    }

    // Calls tzset again after restoring or unsetting TZ, so the process's zone follows the
    // environment once more.
    static void TearDownTestSuite()
    {
        delete s_files;
        s_files = nullptr;
        if (s_hadZone)
            ::setenv("TZ", s_savedZone.c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

    // Null outside the span between suite setup and teardown.
    static TempDir* s_files;
    static std::string s_savedZone;
    static bool s_hadZone;
};

TempDir* TakenDateTest::s_files = nullptr;
std::string TakenDateTest::s_savedZone;
bool TakenDateTest::s_hadZone = false;

// ASSERT_EQ ends the whole test at the first case whose presence of a date is wrong, since
// formatting would then mean nothing. SCOPED_TRACE names the case in each failure.
TEST_F(TakenDateTest, EveryFixtureGoesToItsBin)
{
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        const auto taken = ReadTakenDate(*s_files / c.name);
        ASSERT_EQ(taken.has_value(), !c.byMonth.empty());
        if (taken) {
            EXPECT_EQ(FormatDateMask(*taken, "yyyy-mm"), c.byMonth);
            EXPECT_EQ(FormatDateMask(*taken, "yyyy-mm-dd hh"), c.byHour);
        }
    }
}

// A movie header's time on either clock; the creation-date key, with its offset, before both.
TEST_F(TakenDateTest, MovieHeadersGoByTheJobsClock)
{
    // Some software counts the header from 1970: these seconds are 2021-06-15 14:30 UTC then.
    const std::uint32_t from1970 = MovieHeaderSeconds(2021, 6, 15, 14, 30) - 2082844800u;
    // countedFrom1970 is the flag ReadTaken must report. It is false for keyed-from1970.mov,
    // because the key, not the header, supplies that date.
    struct MovieCase
    {
        std::string name;
        Maker make;
        std::string utc;   // bin "yyyy-mm-dd hh" on the UTC clock (here UTC+9); empty: no date
        std::string local; // the same with the header's time taken as it stands
        bool countedFrom1970;
    };
    // Each case is read on both clocks. Without a key, the answers differ by the zone: 16:30 UTC
    // is "2021-07-05 01" on Utc and "2021-07-04 16" on Local. With a key, both clocks give the
    // key's 18:30. A header of zero gives no date on either clock.
    const std::vector<MovieCase> cases = {
        {"android.mp4", [](const std::string& p) { MakeMovie(p, "isom", MovieHeaderSeconds(2021, 7, 4, 16, 30)); },
         "2021-07-05 01", "2021-07-04 16", false},
        {"from1970.mp4", [&](const std::string& p) { MakeMovie(p, "isom", from1970); }, "2021-06-15 23",
         "2021-06-15 14", true},
        {"keyed.mov",
         [](const std::string& p) {
             MakeMovie(p, "qt  ", MovieHeaderSeconds(2021, 7, 4, 16, 30));
             WriteTags(p, {"-Keys:CreationDate=2021:07:04 18:30:00+02:00"});
         },
         "2021-07-04 18", "2021-07-04 18", false},
        {"keyed-from1970.mov",
         [&](const std::string& p) {
             MakeMovie(p, "qt  ", from1970);
             WriteTags(p, {"-Keys:CreationDate=2021:07:04 18:30:00-04:00"});
         },
         "2021-07-04 18", "2021-07-04 18", false},
        {"zero.mp4", [](const std::string& p) { MakeMovie(p, "isom", 0); }, "", "", false},
    };
    // A separate folder, so these files do not mix with the suite's shared fixtures.
    TempDir dir;
    for (const MovieCase& c : cases) {
        SCOPED_TRACE(c.name);
        c.make(dir / c.name);
        for (const auto& [clock, expected] :
             {std::pair{VideoClock::Utc, c.utc}, std::pair{VideoClock::Local, c.local}}) {
            const TakenReading taken = ReadTaken(AT_FDCWD, dir / c.name, clock);
            // Every case here is a movie, so media must be true even when no date is found.
            EXPECT_TRUE(taken.media);
            ASSERT_EQ(taken.clock.has_value(), !expected.empty());
            if (taken.clock) {
                EXPECT_EQ(FormatDateMask(taken.clock->ToTm(), "yyyy-mm-dd hh"), expected);
                // Only checked when a date was found.
                EXPECT_EQ(taken.countedFrom1970, c.countedFrom1970);
            }
        }
    }
}

// Reads the process's rchar counter from the Linux /proc/self/io file; rchar counts every byte
// passed through read calls. Returns -1 when the file or the rchar line is absent.
long long BytesReadSoFar()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    long long value = 0;
    while (io >> key >> value) {
        if (key == "rchar:")
            return value;
    }
    return -1;
}

// With 4 GiB (4ULL << 30) before the header, staying under 64 KiB means the reader skipped the
// media data instead of reading through it. The "01" hour shows that this header was read as UTC
// and shifted to the zone.
TEST_F(TakenDateTest, ReadsAFewKilobytesOfALargeVideo)
{
    // A camera's video: 4 GiB of media data (holes) before the movie header.
    TempDir dir;
    const std::string path = dir / "long.mp4";
    MakeMovie(path, "isom", MovieHeaderSeconds(2021, 7, 4, 16, 30), 4ULL << 30);

    // The counter is sampled right around the call, so only the reader's own reads fall in the
    // difference.
    const long long before = BytesReadSoFar();
    const auto taken = ReadTakenDate(path);
    const long long read = BytesReadSoFar() - before;

    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(FormatDateMask(*taken, "yyyy-mm-dd hh"), "2021-07-05 01");
    EXPECT_LT(read, 64 * 1024);
}

// Times are reset and restated after ReadFile, so before holds known old times that a reading call
// must not advance.
TEST_F(TakenDateTest, LeavesTheFileAndItsTimesAlone)
{
    const std::string path = *s_files / "original.jpg";
    SetModifiedTime(path, 2001, 1, 1); // access time too, older than any read would leave it
    struct stat before
    {
    };
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    // Kept to prove afterwards that the content did not change.
    const std::string bytes = ReadFile(path);
    ASSERT_EQ(::stat(path.c_str(), &before), 0); // ReadFile itself may have moved the access time
    SetModifiedTime(path, 2001, 1, 1);
    ASSERT_EQ(::stat(path.c_str(), &before), 0);

    ASSERT_TRUE(ReadTakenDate(path).has_value());

    struct stat after
    {
    };
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_atim.tv_sec, before.st_atim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    // The change time moves on any metadata update, including a reset of times, so an equal value
    // shows nothing was written to the file's inode.
    EXPECT_EQ(after.st_ctim.tv_sec, before.st_ctim.tv_sec);
    EXPECT_EQ(ReadFile(path), bytes);
}

// Both the directory and the FIFO carry a .jpg name, so only their file type can rule them out.
TEST_F(TakenDateTest, FoldersFifosAndMissingFilesHaveNone)
{
    TempDir dir;
    MakeDirectory(dir / "holiday.jpg");
    ASSERT_EQ(::mkfifo((dir / "pipe.jpg").c_str(), 0644), 0);
    EXPECT_FALSE(ReadTakenDate(dir / "holiday.jpg"));
    // By POSIX, opening a FIFO for reading with no writer blocks unless the open is non-blocking.
    EXPECT_FALSE(ReadTakenDate(dir / "pipe.jpg")); // must not block
    EXPECT_FALSE(ReadTakenDate(dir / "missing.jpg"));
}

} // namespace
} // namespace karvel::test
