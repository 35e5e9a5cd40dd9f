// The wizard's steps with a real run: the texts and buttons of each step, Stop, the aborted
// end, and the ways out of the program, each of which saves the settings.

#include "tests/support/TempDir.h"
#include "tests/support/VersionTexts.h"
#include "tests/support/WizardStandIns.h"

#include <gtest/gtest.h>

namespace karvel::test {
namespace {

// Each test gets a fresh temporary folder holding a source folder with three small files and an
// empty dest folder, and a wizard loaded from that folder with the source listed and the
// destination set.
class StepTransitions : public testing::Test
{
protected:
    // The files exist before Load and the source is added after it, so the first page opens with a
    // source listed and Next enabled. No settings file is written by this set-up.
    void SetUp() override
    {
        MakeDirectory(tmp / "source");
        // Each file's content is its own name, so later reads can tell an original file from a
        // replacement. The first letters route them to the bins A, B and C.
        for (const char* name : {"apple.txt", "banana.txt", "cherry.txt"})
            WriteFile(tmp / "source/" + name, name);
        MakeDirectory(tmp / "dest");
        wizard.Load(tmp.Path());
        std::string source = tmp / "source";
        wizard.controller.AddSourceDirectory(source);
        wizard.controller.txtDestination_Change(tmp / "dest/");
    }

    // This is the settings file inside the temporary folder. Tests check it is absent at start-up
    // and present after each way out.
    std::string Ini() const { return tmp / "Karvel2.ini"; }

    // Declared before the wizard, so the folder is created first and removed only after the wizard
    // is destroyed.
    TempDir tmp;
    WizardHarness wizard;
};

TEST_F(StepTransitions, StartupShowsTheDesignedFirstPage)
{
    const MainPageState& state = wizard.State();
    EXPECT_EQ(state.Caption, VersionCaption());
    EXPECT_EQ(state.Tag, "0");
    EXPECT_EQ(state.Title, "Welcome");
    EXPECT_EQ(state.Body, kDesignedWelcomeBody);
    EXPECT_FALSE(state.Previous.Enabled);
    EXPECT_TRUE(state.Next.Enabled); // a source is listed
    EXPECT_TRUE(state.Cancel.Enabled);
    EXPECT_FALSE(Exists(Ini())); // nothing is written at start-up
}

TEST_F(StepTransitions, NextStartAndTheRunEndComplete)
{
    std::vector<std::string> seenDuringRun;
    // The run view calls onPump each time the run lets events through. Only the first call is
    // recorded, so the snapshot shows the page as it stands mid-run.
    wizard.runView.onPump = [&] {
        if (seenDuringRun.empty()) {
            const MainPageState& s = wizard.State();
            seenDuringRun = {s.Tag,
                             s.Title,
                             s.Body,
                             s.Next.Caption,
                             std::to_string(s.FrontPage),
                             s.Cancel.Enabled ? "cancel on" : "cancel off",
                             s.Previous.Enabled ? "previous on" : "previous off"};
        }
    };
    wizard.controller.cmdNext_Click();
    wizard.controller.cmdNext_Click();

    EXPECT_EQ(seenDuringRun, (std::vector<std::string>{"2", "Please Wait", "Sieving the selected source items...",
                                                       "Stop", "2", "cancel off", "previous off"}));
    const MainPageState& state = wizard.State();
    EXPECT_EQ(state.Tag, "3");
    EXPECT_EQ(state.Title, "Operation Complete!");
    EXPECT_EQ(state.Body, "The sieving operation has completed. Please take a look at the Destination directory to "
                          "see if things have been sieved as expected.");
    EXPECT_EQ(state.Next.Caption, "Finish");
    EXPECT_TRUE(state.Next.Enabled);
    EXPECT_EQ(state.Cancel.Caption, "Undo"); // the run keeps a journal
    EXPECT_TRUE(state.Cancel.Enabled);
    EXPECT_EQ(state.Previous.Caption, "New Run");
    EXPECT_TRUE(state.Previous.Enabled);
    // Tag "3" is shown on top of the run's page, so FrontPage stays 2 rather than following the
    // tag.
    EXPECT_EQ(state.FrontPage, 2); // the run's page stays in front
    EXPECT_TRUE(Exists(tmp / "dest/C/cherry.txt"));
    EXPECT_TRUE(Exists(tmp / "source/cherry.txt")); // copied

    // The window was repainted with step 2's texts before the run began.
    const auto& calls = wizard.view.calls;
    EXPECT_NE(std::find(calls.begin(), calls.end(), "Repaint"), calls.end());

    // Finish is refused until 500 ms have passed. At +499 the click does nothing; one more
    // millisecond reaches 500 and the window closes and saves.
    wizard.clock.now += 499;
    wizard.controller.cmdNext_Click(); // a late "Stop", or one Enter too many: not yet "Finish"
    EXPECT_FALSE(wizard.view.closed);
    wizard.clock.now += 1;
    wizard.controller.cmdNext_Click(); // Finish
    EXPECT_TRUE(wizard.view.closed);
    EXPECT_TRUE(Exists(Ini()));
}

// The files A and B block their bins, so 2 of the 3 items fail and only cherry.txt reaches C.
TEST_F(StepTransitions, ARunWithFailuresSaysSoOnItsLastPage)
{
    // A file on the bins' names: "apple.txt" and "banana.txt" cannot go in.
    WriteFile(tmp / "dest/A", "not a bin");
    WriteFile(tmp / "dest/B", "not a bin");
    wizard.controller.cmdNext_Click();
    wizard.controller.cmdNext_Click();

    const MainPageState& state = wizard.State();
    EXPECT_EQ(state.Tag, "3");
    EXPECT_EQ(state.Title, "Operation Complete!");
    EXPECT_EQ(state.Body, "The sieving operation has completed, but 2 items could not be taken. The log lists them.");
    EXPECT_TRUE(Exists(tmp / "dest/C/cherry.txt"));
}

TEST_F(StepTransitions, StopEndsTheRunAsAborted)
{
    // Stop is clicked twice while the run lets events run after its first item.
    std::string bodyWhileStopping;
    // The callback acts only on the first pump, which comes after the first item. The first click
    // asks the run to stop and the second must not do anything more.
    wizard.runView.onPump = [&] {
        if (wizard.runView.pumps == 1) {
            wizard.controller.cmdNext_Click();
            wizard.controller.cmdNext_Click();
            bodyWhileStopping = wizard.State().Body;
        }
    };
    wizard.controller.cmdNext_Click();
    wizard.controller.cmdNext_Click();

    EXPECT_EQ(bodyWhileStopping, "Stopping... The item in progress is left whole in its source.");
    const MainPageState& state = wizard.State();
    EXPECT_EQ(state.Tag, "4");
    EXPECT_EQ(state.Title, "Operation Aborted");
    EXPECT_EQ(state.Body, "The sieving operation has been aborted.");
    EXPECT_EQ(state.Next.Caption, "Finish");
    EXPECT_TRUE(state.Next.Enabled);
    EXPECT_EQ(state.Cancel.Caption, "Undo"); // what the run did before the stop can go back
    EXPECT_TRUE(state.Cancel.Enabled);
    EXPECT_EQ(state.Previous.Caption, "New Run");
    // The stop takes effect after the item in progress, so 1 item before the click plus 1 gives 2.
    EXPECT_EQ(wizard.controller.RunCounters().ItemsProcessed, 2); // one more item after the click
    EXPECT_FALSE(wizard.view.closed);                             // Stop only stops
}

TEST_F(StepTransitions, UndoOnTheLastPageAsksThenPutsTheRunBack)
{
    // Move mode empties the source folder, so the later reads prove the undo really put the files
    // back.
    wizard.controller.optMode_Click(static_cast<int>(TransferMode::Move));
    wizard.controller.cmdNext_Click();
    wizard.controller.cmdNext_Click();
    ASSERT_EQ(wizard.State().Tag, "3");
    ASSERT_TRUE(Exists(tmp / "dest/A/apple.txt"));

    // "No" changes nothing; "Yes" takes the run back on the run's page.
    wizard.messages.answers = {MessageAnswer::No};
    wizard.controller.cmdCancel_Click();
    EXPECT_EQ(wizard.State().Tag, "3");
    EXPECT_TRUE(Exists(tmp / "dest/A/apple.txt"));

    std::vector<std::string> seenDuringUndo;
    wizard.runView.onPump = [&] {
        if (seenDuringUndo.empty()) {
            const MainPageState& s = wizard.State();
            seenDuringUndo = {s.Tag, s.Title, s.Body, s.Next.Caption, s.Cancel.Enabled ? "undo on" : "undo off"};
        }
    };
    wizard.controller.cmdCancel_Click();
    EXPECT_EQ(seenDuringUndo,
              (std::vector<std::string>{"5", "Please Wait", "Putting back what the run did...", "Stop", "undo off"}));
    const MainPageState& state = wizard.State();
    EXPECT_EQ(state.Tag, "6");
    EXPECT_EQ(state.Title, "Undo Complete!");
    EXPECT_EQ(state.Body, "3 items were put back.");
    EXPECT_EQ(state.Next.Caption, "Finish");
    EXPECT_FALSE(state.Cancel.Enabled); // nothing is left to take back
    for (const char* name : {"apple.txt", "banana.txt", "cherry.txt"})
        EXPECT_EQ(ReadFile(tmp / "source/" + name), name);
    EXPECT_FALSE(Exists(tmp / "dest/A"));
    // The question was shown once per Undo click, the declined one and the accepted one.
    EXPECT_EQ(std::count(wizard.messages.shown.begin(), wizard.messages.shown.end(), MessageId::AskUndoRun), 2);

    wizard.clock.now += 500;
    wizard.controller.cmdNext_Click(); // Finish
    EXPECT_TRUE(wizard.view.closed);
}

// Re-creating apple.txt in the source blocks its return. Of 3 moved items, 2 go back and the apple
// stays in dest/A with its old content.
TEST_F(StepTransitions, AnUndoThatCannotPutEverythingBackSaysSo)
{
    wizard.controller.optMode_Click(static_cast<int>(TransferMode::Move));
    wizard.controller.cmdNext_Click();
    wizard.controller.cmdNext_Click();
    WriteFile(tmp / "source/apple.txt", "a new apple"); // the name is taken again

    wizard.controller.cmdCancel_Click();
    const MainPageState& state = wizard.State();
    EXPECT_EQ(state.Title, "Undo Incomplete");
    EXPECT_EQ(state.Body,
              "2 items were put back. 1 item could not be put back and stays where the run put it: the log says why.");
    EXPECT_EQ(ReadFile(tmp / "source/apple.txt"), "a new apple");
    EXPECT_EQ(ReadFile(tmp / "dest/A/apple.txt"), "apple.txt");
}

// Closing while the run pumps acts like Stop: the run ends aborted after 2 items, then the window
// closes and the settings are saved.
TEST_F(StepTransitions, ClosingDuringARunStopsItThenSaves)
{
    wizard.runView.onPump = [&] {
        if (wizard.runView.pumps == 1)
            wizard.view.CloseWindow();
    };
    wizard.controller.cmdNext_Click();
    wizard.controller.cmdNext_Click();

    EXPECT_EQ(wizard.State().Tag, "4");
    EXPECT_EQ(wizard.controller.RunCounters().ItemsProcessed, 2);
    EXPECT_TRUE(wizard.view.closed);
    EXPECT_TRUE(Exists(Ini()));
}

// Coming back with Previous shows the plain instructions rather than the designed welcome text.
TEST_F(StepTransitions, PreviousShowsTheFirstPageWithItsOtherText)
{
    wizard.controller.cmdNext_Click();
    wizard.controller.cmdPrevious_Click();
    const MainPageState& state = wizard.State();
    EXPECT_EQ(state.Tag, "0");
    EXPECT_EQ(state.FrontPage, 0);
    EXPECT_EQ(state.Title, "Welcome");
    EXPECT_EQ(state.Body, "Select the source directories you would like to sort the files and directories from, and "
                          "then select the directory that these items to be placed into.");
    EXPECT_EQ(state.Next.Caption, "Next");
    EXPECT_FALSE(state.Previous.Enabled);
}

// Cancel on the first page stops the statistics timers, closes, and saves the listed source under
// "Directory 0".
TEST_F(StepTransitions, CancelEndsTheProgramAndSaves)
{
    wizard.controller.cmdCancel_Click();
    EXPECT_TRUE(wizard.view.closed);
    const auto& calls = wizard.view.calls;
    EXPECT_NE(std::find(calls.begin(), calls.end(), "StopStatisticsTimers"), calls.end());
    EXPECT_NE(ReadFile(Ini()).find("Directory 0=" + tmp / "source/"), std::string::npos);
}

// A closed wizard cannot be reused, so each page gets its own harness. The later two load the same
// folder, where the first close has already saved settings.
TEST_F(StepTransitions, EscapeCancelsOnTheFirstPagesIsIgnoredDuringARunAndFinishesAtTheEnd)
{
    wizard.controller.Form_KeyEscape(); // first page
    EXPECT_TRUE(wizard.view.closed);

    WizardHarness options;
    options.Load(tmp.Path());
    options.controller.cmdNext_Click();
    ASSERT_EQ(options.State().Tag, "1");
    options.controller.Form_KeyEscape();
    EXPECT_TRUE(options.view.closed);

    WizardHarness run;
    run.Load(tmp.Path());
    // Escape is pressed on every pump, and the run still completes.
    run.runView.onPump = [&] { run.controller.Form_KeyEscape(); };
    run.controller.cmdNext_Click();
    run.controller.cmdNext_Click();                      // "Start"
    EXPECT_EQ(run.State().Title, "Operation Complete!"); // not stopped
    EXPECT_FALSE(run.view.closed);
    run.clock.now += 1000;
    // At the end Escape acts as Finish. With no message shown, it never asks the undo question.
    run.controller.Form_KeyEscape(); // "Finish", never the Undo in Cancel's place
    EXPECT_TRUE(run.view.closed);
    EXPECT_TRUE(run.messages.shown.empty());
}

// The dest folder is listed as a second source only because it exists. Menu pops the list's menu;
// selecting row 1 and pressing Delete removes it, leaving the first source.
TEST_F(StepTransitions, SourceListKeysRemoveTheSelectionAndOpenTheMenu)
{
    std::string second = tmp / "dest"; // any folder
    wizard.controller.AddSourceDirectory(second);
    ASSERT_EQ(wizard.State().Sources.size(), 2u);
    wizard.controller.lvwSource_KeyDown(SourceListKey::Menu);
    EXPECT_EQ(wizard.view.calls.back(), "PopupSourceMenu");
    wizard.controller.lvwSource_SelectionChanged({false, true}, 1);
    wizard.controller.lvwSource_KeyDown(SourceListKey::Delete);
    EXPECT_EQ(wizard.State().Sources, std::vector<std::string>{tmp / "source/"});
}

// The link's click does nothing else to the view.
TEST_F(StepTransitions, MakersLinkShowsTheAboutWindow)
{
    wizard.controller.lnkVessmarkSolutions_MouseUp();
    EXPECT_EQ(wizard.view.calls, std::vector<std::string>{"ShowAbout"});
}

} // namespace
} // namespace karvel::test
