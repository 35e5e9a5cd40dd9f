// Past runs from the first page: how a kept run reads in the list and whether it can be
// undone, and the controller's undo of it on a real journal.

#include "core/wizard/PastRuns.h"

#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDir.h"
#include "tests/support/WizardStandIns.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace karvel::test {
namespace {

TEST(PastRunRows, MarksAndUndoFollowTheRunsState)
{
    struct Case
    {
        std::int32_t items;
        bool undone, running, damaged;
        const char* state;
        bool undoable;
    };
    for (const Case& c : {
             Case{3, false, false, false, "Not undone", true},
             Case{3, true, false, false, "Undone", false},
             Case{3, false, true, false, "Running", false},
             Case{3, true, true, false, "Running", false}, // an undo of it still goes on
             Case{0, false, false, false, "Took nothing", false},
             Case{3, false, false, true, "Not undone, damaged journal", true}, // the sound lines can go back
             Case{3, true, false, true, "Undone, damaged journal", false},
         }) {
        RunSummary run;
        run.itemsDone = c.items;
        run.undone = c.undone;
        run.running = c.running;
        run.damaged = c.damaged;
        const PastRunRow row = PastRunRowOf(run);
        EXPECT_EQ(row.state, c.state);
        EXPECT_EQ(row.undoable, c.undoable) << c.state;
    }

    // A name with a line break stays on its row, escaped as the log escapes it.
    RunSummary run;
    run.move = true;
    run.mode = DirectoryMode::ByDate;
    run.watch = true;
    run.itemsDone = 1234;
    run.sources = {"/in/a\nb/", "/in/c/"};
    run.destination = "/out/";
    const PastRunRow row = PastRunRowOf(run);
    EXPECT_EQ(row.mode, "Move, by date, watch");
    EXPECT_EQ(row.items, "1,234");
    EXPECT_EQ(row.folders, "/in/a\\nb/, /in/c/ \u2192 /out/");
    EXPECT_EQ(row.details, "From /in/a\\nb/\nFrom /in/c/\nInto /out/");
}

// A move run, then "New Run": the first page takes the run back from the journal.
TEST(PastRunUndo, AsksThenTakesTheRunBackOnceOnAFreshProgressPage)
{
    TempDir tmp;
    const ScopedEnvironment state("XDG_STATE_HOME", (tmp / "state").c_str());
    MakeDirectory(tmp / "source");
    for (const char* name : {"apple.txt", "banana.txt"})
        WriteFile(tmp / "source/" + name, name);
    MakeDirectory(tmp / "dest");
    WizardHarness wizard;
    wizard.Load(tmp.Path());
    std::string source = tmp / "source";
    wizard.controller.AddSourceDirectory(source);
    wizard.controller.txtDestination_Change(tmp / "dest/");
    wizard.controller.optMode_Click(static_cast<int>(TransferMode::Move));
    wizard.controller.cmdNext_Click();
    wizard.controller.cmdNext_Click();
    wizard.clock.now += 500;
    wizard.controller.cmdPrevious_Click(); // "New Run"
    ASSERT_EQ(wizard.State().Tag, "0");
    const std::vector<RunSummary> runs = ListRunHistory();
    ASSERT_EQ(runs.size(), 1u);

    EXPECT_FALSE(wizard.controller.UndoPastRun("20000101-000000-00")); // no such run: nothing asked
    wizard.messages.answers = {MessageAnswer::No};
    EXPECT_FALSE(wizard.controller.UndoPastRun(runs[0].id));
    EXPECT_EQ(wizard.State().Tag, "0");
    EXPECT_TRUE(ListNames(tmp / "source").empty());

    wizard.view.calls.clear();
    EXPECT_TRUE(wizard.controller.UndoPastRun(runs[0].id));
    EXPECT_EQ(wizard.view.calls.front(), "ClearProgressPage"); // before the undo's page is shown
    EXPECT_EQ(wizard.State().Title, "Undo Complete!");
    EXPECT_EQ(wizard.State().Previous.Caption, "New Run");
    EXPECT_EQ(ListNames(tmp / "source"), (std::vector<std::string>{"apple.txt", "banana.txt"}));

    EXPECT_FALSE(wizard.controller.UndoPastRun(runs[0].id)); // undone: not asked again
    EXPECT_EQ(std::count(wizard.messages.shown.begin(), wizard.messages.shown.end(), MessageId::AskUndoRun), 2);
    EXPECT_TRUE(ListNames(tmp / "dest").empty());
}

} // namespace
} // namespace karvel::test
