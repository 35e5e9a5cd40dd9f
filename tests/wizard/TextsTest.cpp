// The statistics labels and the version texts.

#include "core/engine/RunLog.h"
#include "core/wizard/AboutTexts.h"
#include "core/wizard/StatisticsTexts.h"
#include "tests/support/VersionTexts.h"

#include <gtest/gtest.h>

namespace karvel::test {
namespace {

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

// The one test that names the build's version: a version bump changes it and no other test.
TEST(AboutTexts, VersionAndBuildFromTheVersionNumbers)
{
    EXPECT_EQ(VersionText(), "2.03");
    EXPECT_EQ(BuildText(), "#106");
    EXPECT_EQ(MainWindowCaption(), "Karvel v2.03");
    EXPECT_EQ(VersionLine(), "Karvel v2.03, build#106.");
    // What the other tests expect, made from the same version header.
    EXPECT_EQ(VersionNumber(), "2.03");
    EXPECT_EQ(BuildNumber(), "#106");
    EXPECT_EQ(VersionCaption(), "Karvel v2.03");
    EXPECT_EQ(VersionLogLine(), "Karvel v2.03, build#106.");
    EXPECT_EQ(RunnerVersion(), "karvel-sieve 2.3.106");

    EXPECT_EQ(VersionText(2, 12), "2.12");
    EXPECT_EQ(BuildText(5), "#005");
    EXPECT_EQ(BuildText(1234), "#1234");
}

} // namespace
} // namespace karvel::test
