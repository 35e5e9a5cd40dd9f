// The statistics labels and the version texts.

#include "core/wizard/AboutTexts.h"
#include "core/wizard/StatisticsTexts.h"

#include <gtest/gtest.h>

namespace karvel::test {
namespace {

TEST(StatisticsTexts, LabelsAsTheUserReadsThem)
{
    EXPECT_EQ(FileProgressText(12, 3456), "12 of 3,456");
    EXPECT_EQ(FileProgressText(0, 0), "0 of 0");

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

    const std::pair<std::int64_t, const char*> times[] = {
        {0, "00:00:00"},
        {999, "00:00:00"},
        {(1 * 3600 + 2 * 60 + 3) * 1000LL, "01:02:03"},
        {(23 * 3600 + 59 * 60 + 59) * 1000LL, "23:59:59"},
        {(24 * 3600 + 5) * 1000LL, "00:00:05"}, // the hours count within a day
    };
    for (const auto& [ms, text] : times)
        EXPECT_EQ(ElapsedText(ms), text) << ms;
}

TEST(StatisticsTexts, TimersTurnTheRunStateIntoLabels)
{
    RunState state;
    state.StartTimeMs = 10'000;
    state.ItemsTotal = 3456;
    state.ItemsProcessed = 12;
    state.BytesProcessed = 2'097'152;
    state.SetCurrentItem("apple.txt");
    StatisticsLabels labels;

    UpdateStatistics(state, labels);
    EXPECT_EQ(labels.CurrentFile, "apple.txt");
    EXPECT_EQ(labels.FileProgress, "12 of 3,456");
    EXPECT_EQ(labels.Processed, "2 MB");

    UpdateFilesPerSecond(state, 10'000 + 3'723'000, labels);
    EXPECT_EQ(labels.FilesPerSecond, "12");
    EXPECT_EQ(labels.Elapsed, "01:02:03");
    UpdateFilesPerSecond(state, 10'000 + 3'724'000, labels); // no item in that second
    EXPECT_EQ(labels.FilesPerSecond, "0");
}

TEST(AboutTexts, VersionAndBuildFromTheVersionNumbers)
{
    EXPECT_EQ(VersionText(), "2.03");
    EXPECT_EQ(BuildText(), "#106");
    EXPECT_EQ(MainWindowCaption(), "Karvel v2.03");
    EXPECT_EQ(VersionText(2, 12), "2.12");
    EXPECT_EQ(BuildText(5), "#005");
    EXPECT_EQ(BuildText(1234), "#1234");
}

} // namespace
} // namespace karvel::test
