// The statistics texts the window and the runner show.

#include "core/engine/RunStatistics.h"

#include <gtest/gtest.h>

namespace karvel::test {
namespace {

TEST(RunStatistics, TextsAsTheUserReadsThem)
{
    EXPECT_EQ(FileProgressText(12, 3456), "12 of 3,456");
    EXPECT_EQ(FileProgressText(0, 0), "0 of 0");

    // Below 1,048,576 bytes the text is whole KB rounded down, and from there whole MB: 3,000,000
    // / 1,048,576 = 2.86 gives "2 MB"; 5,000,000,000 needs the 64-bit count.
    const std::pair<std::int64_t, const char*> volumes[] = {
        {0, "0 KB"},
        {1023, "0 KB"},
        {1024, "1 KB"},
        {1'048'575, "1,023 KB"},
        {1'048'576, "1 MB"},
        {3'000'000, "2 MB"},
        {5'000'000'000, "4,768 MB"},
    };
    for (const auto& [bytes, text] : volumes)
        EXPECT_EQ(ProcessedText(bytes), text) << bytes;

    EXPECT_EQ(FilesPerSecondText(0), "0");
    EXPECT_EQ(FilesPerSecondText(12345), "12,345");
}

TEST(RunStatistics, ElapsedTimeWrapsAtADayOnlyWhenAsked)
{
    struct Case
    {
        std::int64_t ms;
        const char* withinADay;
        const char* unbounded;
    };
    // Hours past a day wrap only in WithinADay: 123 hours becomes 123 mod 24 = 3. A negative time
    // wraps back to 23:59:59 there but is held at zero when unbounded.
    const Case cases[] = {
        {0, "00:00:00", "00:00:00"},
        {999, "00:00:00", "00:00:00"},
        {(1 * 3600 + 2 * 60 + 3) * 1000LL, "01:02:03", "01:02:03"},
        {(23 * 3600 + 59 * 60 + 59) * 1000LL, "23:59:59", "23:59:59"},
        {(24 * 3600 + 5) * 1000LL, "00:00:05", "24:00:05"},
        {(123 * 3600 + 4) * 1000LL, "03:00:04", "123:00:04"},
        {-1000, "23:59:59", "00:00:00"}, // a clock read before the start
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ElapsedText(c.ms, ElapsedHours::WithinADay), c.withinADay) << c.ms;
        EXPECT_EQ(ElapsedText(c.ms, ElapsedHours::Unbounded), c.unbounded) << c.ms;
    }
}

// The rate is the count minus the count at the previous tick: 12 - 0, then 12 - 12, then 15 - 12.
TEST(RunStatistics, FilesPerSecondCountsTheItemsSinceTheLastTick)
{
    RunState state;
    state.ItemsProcessed = 12;
    TickFilesPerSecond(state);
    EXPECT_EQ(state.FilesPerSecond, 12);
    TickFilesPerSecond(state); // no item in that second
    EXPECT_EQ(state.FilesPerSecond, 0);
    state.ItemsProcessed = 15;
    TickFilesPerSecond(state);
    EXPECT_EQ(state.FilesPerSecond, 3);
    // A count below the last tick's is taken as a fresh start, so the rate is the count itself, 1,
    // and not 1 - 15.
    state.ItemsProcessed = 1; // the undo of that run, in the same window, began
    TickFilesPerSecond(state);
    EXPECT_EQ(state.FilesPerSecond, 1);
}

} // namespace
} // namespace karvel::test
