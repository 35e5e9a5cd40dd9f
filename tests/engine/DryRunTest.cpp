/*
 * Tests that PlanSieve reports each item's bin through its callback while creating and moving
 * nothing.
 */
#include "core/engine/DryRun.h"

#include "SieveFixture.h"

#include <map>

namespace karvel::test {
namespace {

using Strings = std::vector<std::string>;

class DryRunTest : public SieveFixture
{
};

// Directories are planned too, and both source and destination stay untouched.
TEST_F(DryRunTest, NamesEveryBinAndMakesNothing)
{
    for (const char* name : {"_build", "_notes", "apple", "7up"})
        WriteFile(source + name, name);
    MakeDirectory(source + "(folder)");
    SieveJob job = Job(DirectoryMode::Smart, true);
    job.UseCatchAll = false;

    std::map<std::string, std::string> plan;
    PlanSieve(job, [&](const PlannedItem& item) { plan[item.name] = item.bin; });

    EXPECT_EQ(plan, (std::map<std::string, std::string>{
                        {"(folder)", "("}, {"7up", "#"}, {"_build", "_"}, {"_notes", "_"}, {"apple", "A"}}));
    EXPECT_TRUE(ListNames(destination).empty());
    EXPECT_EQ(ListNames(source).size(), 5u);
}

// With ProcessFiles false, "apple" is skipped. The mask ".." yields an unsafe bin, so the item is
// still reported but flagged binIsSafe false.
TEST_F(DryRunTest, ShowsOnlyWhatTheRunWouldTransfer)
{
    WriteFile(source + "apple", "a");
    MakeDirectory(source + "beta");
    SieveJob job = Job(DirectoryMode::ByDate);
    job.DateMask = "..";
    job.ProcessFiles = false;

    std::vector<PlannedItem> plan;
    PlanSieve(job, [&](const PlannedItem& item) { plan.push_back(item); });

    ASSERT_EQ(plan.size(), 1u);
    EXPECT_EQ(plan[0].name, "beta");
    EXPECT_TRUE(plan[0].isDirectory);
    EXPECT_FALSE(plan[0].binIsSafe);
}

} // namespace
} // namespace karvel::test
