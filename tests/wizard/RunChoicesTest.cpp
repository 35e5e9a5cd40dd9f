// What the user decides around a run, through the controller with a real run: the kinds of
// item taken in copy and move mode alike, starting a run that can keep no journal, Undo only
// for a run that took something, and another run from the last page.

#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDir.h"
#include "tests/support/WizardStandIns.h"

#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace karvel::test {
namespace {

using Names = std::vector<std::string>;

// A source of two files and a folder, a destination, the wizard on its options page.
struct RunFixture
{
    RunFixture()
    {
        MakeDirectory(tmp / "source");
        WriteFile(tmp / "source/apple.txt", "apple");
        WriteFile(tmp / "source/banana.txt", "banana");
        MakeDirectory(tmp / "source/Cherry");
        WriteFile(tmp / "source/Cherry/pit.txt", "pit");
        MakeDirectory(tmp / "dest");
        wizard.Load(tmp.Path());
        std::string source = tmp / "source";
        wizard.controller.AddSourceDirectory(source);
        wizard.controller.txtDestination_Change(tmp / "dest/");
        wizard.controller.cmdNext_Click();
    }
    void Start() { wizard.controller.cmdNext_Click(); }

    TempDir tmp;
    WizardHarness wizard;
};

TEST(RunChoices, UntickedKindsStayInTheirSourceInCopyAndMoveMode)
{
    struct Case
    {
        TransferMode mode;
        bool files;
    };
    for (const Case c : {Case{TransferMode::Copy, false}, Case{TransferMode::Copy, true},
                         Case{TransferMode::Move, false}, Case{TransferMode::Move, true}}) {
        SCOPED_TRACE(std::string(c.mode == TransferMode::Move ? "move" : "copy") + (c.files ? " files" : " folders"));
        RunFixture run;
        MainController& controller = run.wizard.controller;
        controller.optMode_Click(static_cast<int>(c.mode));
        (c.files ? controller.chkProcessFolders_Click(CheckBoxState::Clear)
                 : controller.chkProcessFiles_Click(CheckBoxState::Clear));
        run.Start();
        ASSERT_EQ(run.wizard.State().Tag, "3");

        // The kind left unticked is where it was, whole; the other went to its bins.
        const Names left = c.files ? Names{"Cherry"} : Names{"apple.txt", "banana.txt"};
        const Names bins = c.files ? Names{"A", "B"} : Names{"C"};
        EXPECT_EQ(ListNames(run.tmp / "dest"), bins);
        if (c.files) {
            EXPECT_EQ(ReadFile(run.tmp / "source/Cherry/pit.txt"), "pit");
            EXPECT_EQ(ReadFile(run.tmp / "dest/A/apple.txt"), "apple");
        } else {
            EXPECT_EQ(ReadFile(run.tmp / "source/apple.txt"), "apple");
            EXPECT_EQ(ReadFile(run.tmp / "source/banana.txt"), "banana");
            EXPECT_EQ(ReadFile(run.tmp / "dest/C/Cherry/pit.txt"), "pit");
        }
        const Names all{"Cherry", "apple.txt", "banana.txt"};
        EXPECT_EQ(ListNames(run.tmp / "source"), c.mode == TransferMode::Move ? left : all);
    }
}

// The journal cannot be kept: the state folder is a file, or the journal folder is open to others.
TEST(RunChoices, ARunThatCanKeepNoJournalIsAskedForBeforeItStarts)
{
    struct Fault
    {
        const char* name;
        std::function<std::string(const TempDir&)> make; // the XDG_STATE_HOME to use
    };
    const Fault faults[] = {
        {"state folder is a file",
         [](const TempDir& t) {
             WriteFile(t / "state", "");
             return t / "state";
         }},
        {"journal folder open to others",
         [](const TempDir& t) {
             MakeDirectory(t / "state");
             MakeDirectory(t / "state/karvel");
             MakeDirectory(t / "state/karvel/runs");
             ::chmod((t / "state/karvel/runs").c_str(), 0755);
             return t / "state";
         }},
    };
    for (const Fault& fault : faults) {
        for (const MessageAnswer answer : {MessageAnswer::No, MessageAnswer::Yes}) {
            SCOPED_TRACE(std::string(fault.name) + (answer == MessageAnswer::Yes ? ", Yes" : ", No"));
            TempDir state;
            const ScopedEnvironment environment("XDG_STATE_HOME", fault.make(state).c_str());
            RunFixture run;
            run.wizard.controller.optMode_Click(static_cast<int>(TransferMode::Move));
            run.wizard.messages.answers = {answer};
            run.Start();

            ASSERT_FALSE(run.wizard.messages.shown.empty());
            EXPECT_EQ(run.wizard.messages.shown[0], MessageId::AskStartWithoutJournal);
            EXPECT_TRUE(MessageFor(MessageId::AskStartWithoutJournal).defaultNo);
            if (answer == MessageAnswer::No) {
                EXPECT_EQ(run.wizard.messages.shown.size(), 1u); // not asked about the move either
                EXPECT_EQ(run.wizard.State().Tag, "1");
                EXPECT_EQ(ListNames(run.tmp / "dest"), Names{});
                EXPECT_EQ(ListNames(run.tmp / "source"), (Names{"Cherry", "apple.txt", "banana.txt"}));
                continue;
            }
            EXPECT_EQ(run.wizard.State().Tag, "3");
            EXPECT_TRUE(run.wizard.controller.StartedWithoutJournal());
            EXPECT_EQ(ReadFile(run.tmp / "dest/A/apple.txt"), "apple");
            EXPECT_FALSE(run.wizard.State().Cancel.Enabled); // nothing to undo with
        }
    }
}

TEST(RunChoices, UndoIsOfferedOnlyForARunThatTookSomething)
{
    struct Case
    {
        const char* name;
        std::function<void(RunFixture&)> setUp;
        bool undo;
    };
    const Case cases[] = {
        {"took every item", [](RunFixture&) {}, true},
        {"only a folder there, folders unticked",
         [](RunFixture& r) {
             r.wizard.controller.chkProcessFolders_Click(CheckBoxState::Clear);
             ::unlink((r.tmp / "source/apple.txt").c_str());
             ::unlink((r.tmp / "source/banana.txt").c_str());
         },
         false},
        {"every item failed",
         [](RunFixture& r) {
             for (const char* bin : {"A", "B", "C"})
                 WriteFile(r.tmp / "dest/" + bin, "a file on the bin's name");
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunFixture run;
        c.setUp(run);
        run.Start();
        ASSERT_EQ(run.wizard.State().Tag, "3");
        EXPECT_EQ(run.wizard.State().Cancel.Caption, "Undo");
        EXPECT_EQ(run.wizard.State().Cancel.Enabled, c.undo);
    }
}

TEST(RunChoices, NewRunStartsAgainFromTheFirstPageWithEverythingAsItWas)
{
    RunFixture run;
    MainController& controller = run.wizard.controller;
    controller.optDirectoryCreation_Click(1);
    controller.txtCatchAllDirectory_Change("Other");
    run.Start();
    ASSERT_EQ(run.wizard.State().Tag, "3");
    ASSERT_EQ(run.wizard.State().Previous.Caption, "New Run");

    controller.cmdPrevious_Click(); // at once: a click meant for "Stop" starts nothing over
    EXPECT_EQ(run.wizard.State().Tag, "3");
    run.wizard.clock.now += 500;
    controller.cmdPrevious_Click();
    const MainPageState& state = run.wizard.State();
    EXPECT_EQ(state.Tag, "0");
    EXPECT_EQ(state.FrontPage, 0);
    EXPECT_EQ(state.Title, "Welcome");
    EXPECT_EQ(state.Previous.Caption, "Previous");
    EXPECT_FALSE(state.Previous.Enabled);
    EXPECT_EQ(state.Next.Caption, "Next");
    EXPECT_TRUE(state.Next.Enabled);
    EXPECT_EQ(state.Cancel.Caption, "Cancel");
    EXPECT_TRUE(state.Cancel.Enabled);
    EXPECT_EQ(state.Statistics.FileProgress, "0");
    EXPECT_EQ(state.Sources, Names{run.tmp / "source/"});
    EXPECT_EQ(state.Destination, run.tmp / "dest/");
    EXPECT_EQ(state.DirectoryCreation, DirectoryMode::AllLetters);
    EXPECT_EQ(state.CatchAllName, "Other");
    EXPECT_FALSE(run.wizard.view.closed);

    // The second run sorts what came since, and can be undone on its own.
    WriteFile(run.tmp / "source/damson.txt", "damson");
    controller.cmdNext_Click();
    controller.cmdNext_Click();
    ASSERT_EQ(run.wizard.State().Tag, "3");
    EXPECT_EQ(ReadFile(run.tmp / "dest/D/damson.txt"), "damson");
    EXPECT_TRUE(run.wizard.State().Cancel.Enabled);
    controller.cmdCancel_Click(); // Undo, answered Yes
    EXPECT_FALSE(Exists(run.tmp / "dest/D/damson.txt"));
    EXPECT_EQ(ReadFile(run.tmp / "dest/A/apple.txt"), "apple"); // the first run's copy stays
}

} // namespace
} // namespace karvel::test
