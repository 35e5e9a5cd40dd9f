// The checks on leaving the first page and on starting a run: each failing check in turn shows
// its box, may move the focus, and leaves the wizard where it was.

#include "core/wizard/Messages.h"
#include "tests/support/TempDir.h"
#include "tests/support/WizardStandIns.h"

#include <gtest/gtest.h>
#include <optional>

namespace karvel::test {
namespace {

using Ids = std::vector<MessageId>;

// Each test gets a fresh temporary directory holding exe, a source folder with apple.txt and an
// empty dest, plus a harness loaded from exe with that source and destination already entered. The
// first page's checks therefore pass unless a test breaks one.
class CheckSequences : public testing::Test
{
protected:
    void SetUp() override
    {
        MakeDirectory(tmp / "exe");
        MakeDirectory(tmp / "source");
        WriteFile(tmp / "source/apple.txt", "a");
        MakeDirectory(tmp / "dest");
        // Load is called before the controller is used, as in every harness set up here.
        wizard.Load(tmp / "exe/");
        std::string source = tmp / "source";
        wizard.controller.AddSourceDirectory(source);
        wizard.controller.txtDestination_Change(tmp / "dest/");
    }

    // Tag "1" is the options page. Clearing the shown messages lets later checks see only the
    // boxes raised by their own step.
    void ReachOptionsPage()
    {
        wizard.controller.cmdNext_Click();
        ASSERT_EQ(wizard.State().Tag, "1");
        wizard.messages.shown.clear();
    }

    TempDir tmp;
    WizardHarness wizard;
};

// One way to fail the first page: setUp breaks an input, and the single expected box and focus
// move follow.
struct LeaveCase
{
    const char* name;
    std::function<void(MainController&, const TempDir&)> setUp;
    MessageId message;
    FocusTarget focus;
};

TEST_F(CheckSequences, LeavingTheFirstPageStopsAtTheFirstFailingCheck)
{
    const LeaveCase cases[] = {
        {"no source",
         [](MainController& c, const TempDir&) {
             // Selects row 0 and removes it, which leaves no source. The destination is cleared as
             // well, so this case shows that the source check runs before the destination check.
             c.lvwSource_SelectionChanged({true}, 0);
             c.cmdRemoveSelected_Click();
             c.txtDestination_Change("");
         },
         MessageId::WarnNoSources, FocusTarget::AddDirectory},
        {"no destination", [](MainController& c, const TempDir&) { c.txtDestination_Change(""); },
         MessageId::WarnNoDestination, FocusTarget::Destination},
        {"blanks only", [](MainController& c, const TempDir&) { c.txtDestination_Change("   "); },
         MessageId::WarnDestinationNotWritable, FocusTarget::Destination},
        {"missing relative destination", [](MainController& c, const TempDir&) { c.txtDestination_Change("none"); },
         MessageId::WarnDestinationNotWritable, FocusTarget::Destination},
        {"a file",
         [](MainController& c, const TempDir& t) {
             WriteFile(t / "file", "");
             c.txtDestination_Change(t / "file");
         },
         MessageId::WarnDestinationNotWritable, FocusTarget::Destination},
    };
    // Each case builds its own directory and harness, so changes made by one case cannot reach the
    // next.
    for (const auto& check : cases) {
        SCOPED_TRACE(check.name);
        TempDir caseDir;
        MakeDirectory(caseDir / "source");
        WizardHarness w;
        w.Load(caseDir.Path());
        std::string source = caseDir / "source";
        w.controller.AddSourceDirectory(source);
        // The destination starts as the case directory itself, an existing folder, so only setUp
        // makes the page fail.
        w.controller.txtDestination_Change(caseDir.Path());
        check.setUp(w.controller, caseDir);

        w.controller.cmdNext_Click();
        // Exactly one box is shown, so the checks stop at the first failure.
        EXPECT_EQ(w.messages.shown, Ids{check.message});
        EXPECT_EQ(w.view.focus, std::vector<FocusTarget>{check.focus});
        // The wizard stays on page 0 with its caption unchanged.
        EXPECT_EQ(w.State().Tag, "0");
        EXPECT_EQ(w.State().FrontPage, 0);
        EXPECT_EQ(w.State().Next.Caption, "Next");
    }
}

// A destination that is not there is offered to be made, parents and all; "No" makes nothing.
TEST_F(CheckSequences, AMissingDestinationIsOfferedToBeMade)
{
    // A plain file where a parent folder would be needed, so that path can never be made.
    WriteFile(tmp / "plain", "a file where a parent would go");
    const struct
    {
        const char* destination; // below tmp
        MessageAnswer answer;
        Ids shown;
        const char* tag;
        bool made;
    } cases[] = {
        {"new/deeper/", MessageAnswer::Yes, {MessageId::AskMakeDestination}, "1", true},
        {"declined", MessageAnswer::No, {MessageId::AskMakeDestination}, "0", false},
        {"plain/below", MessageAnswer::Yes, {MessageId::WarnDestinationNotWritable}, "0", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.destination);
        WizardHarness w;
        w.Load(tmp / "exe/");
        std::string source = tmp / "source";
        w.controller.AddSourceDirectory(source);
        w.controller.txtDestination_Change(tmp / c.destination);
        // The queued answer is what the harness returns for the question box.
        w.messages.answers = {c.answer};

        w.controller.cmdNext_Click();
        EXPECT_EQ(w.messages.shown, c.shown);
        EXPECT_EQ(w.State().Tag, c.tag);
        EXPECT_EQ(IsDirectory(tmp / c.destination), c.made);
        if (c.made) {
            EXPECT_TRUE(ListNames(tmp / c.destination).empty()); // the probe left nothing behind
        }
    }
    // Neither the file in the way nor the source was changed by any case.
    EXPECT_EQ(ReadFile(tmp / "plain"), "a file where a parent would go");
    EXPECT_EQ(ListNames(tmp / "source"), std::vector<std::string>{"apple.txt"});
}

TEST_F(CheckSequences, LeavingTheFirstPageWithGoodInputShowsTheOptions)
{
    wizard.controller.cmdNext_Click();
    EXPECT_TRUE(wizard.messages.shown.empty());
    EXPECT_EQ(wizard.State().Tag, "1");
    EXPECT_EQ(wizard.State().FrontPage, 1);
    // On the options page the Next button reads Start.
    EXPECT_EQ(wizard.State().Next.Caption, "Start");
    EXPECT_EQ(wizard.State().Title, "Set Options");
    EXPECT_TRUE(wizard.State().Previous.Enabled);
    EXPECT_EQ(ListNames(tmp / "dest"), std::vector<std::string>{}); // the probe left nothing behind
}

// answers are queued for the question boxes, focus is empty where a failure moves no focus, and
// maskAfter is the date mask the page holds after the check.
struct StartCase
{
    const char* name;
    std::function<void(MainController&)> setUp;
    std::deque<MessageAnswer> answers;
    Ids shown;
    std::optional<FocusTarget> focus;
    const char* maskAfter;
};

TEST_F(CheckSequences, StartingARunStopsAtTheFirstFailingCheck)
{
    // Returns a setUp that picks directory-creation option 2 and enters the given mask. Each case
    // below that says date mode uses it.
    auto dateMode = [](const char* mask) {
        return [mask](MainController& c) {
            c.optDirectoryCreation_Click(2);
            c.txtDateFormatting_Change(mask);
        };
    };
    auto noItems = [](MainController& c) {
        c.chkProcessFiles_Click(CheckBoxState::Clear);
        c.chkProcessFolders_Click(CheckBoxState::Clear);
    };
    const StartCase cases[] = {
        {"mask cleans to nothing, No",
         dateMode(" /:/ "),
         {MessageAnswer::No},
         {MessageId::AskDefaultDateFormat},
         std::nullopt,
         ""},
        {"empty mask, Yes sets the default",
         dateMode(""),
         {MessageAnswer::Yes},
         {MessageId::AskDefaultDateFormat},
         std::nullopt,
         "dd-mm-yyyy"},
        {"empty mask comes before the move question",
         [&](MainController& c) {
             // With both a mask to fix and a move to confirm, only the date question is shown. Its
             // No ends the start before the move is asked about.
             dateMode("")(c);
             c.optMode_Click(1);
         },
         {MessageAnswer::No},
         {MessageId::AskDefaultDateFormat},
         std::nullopt,
         ""},
        {"root source",
         [](MainController& c) {
             // Adding "/" as a source triggers the root warning; the mask keeps its default.
             std::string root = "/";
             c.AddSourceDirectory(root);
         },
         {},
         {MessageId::WarnRootSource},
         std::nullopt,
         "dd-mm-yyyy"},
        {"smart creation without a catch-all name",
         [](MainController& c) { c.txtCatchAllDirectory_Change(""); },
         {},
         {MessageId::WarnNoCatchAll},
         FocusTarget::CatchAllName,
         "dd-mm-yyyy"},
        {"date taken with an undated bin that cleans to nothing",
         [&](MainController& c) {
             dateMode("yyyy")(c);
             c.chkDateTaken_Click(CheckBoxState::Ticked);
             c.chkUndatedBin_Click(CheckBoxState::Ticked);
             // " ?* " is the bin name that, as the case says, cleans to nothing, so the
             // undated-bin warning moves the focus to that name.
             c.txtUndatedBin_Change(" ?* ");
         },
         {},
         {MessageId::WarnNoUndatedBin},
         FocusTarget::UndatedBinName,
         "yyyy"},
        {"no items, mask cleaned all the same",
         [&](MainController& c) {
             noItems(c);
             // The run stops for lack of items, yet the mask has still been cleaned, losing the
             // slashes and the colon.
             c.txtDateFormatting_Change("dd/mm/yyyy hh:mm");
         },
         {},
         {MessageId::WarnNoItemsToProcess},
         std::nullopt,
         "ddmmyyyy hhmm"},
        {"move answered No",
         [](MainController& c) { c.optMode_Click(1); },
         {MessageAnswer::No},
         {MessageId::AskConfirmMove},
         std::nullopt,
         "dd-mm-yyyy"},
    };
    for (const auto& check : cases) {
        SCOPED_TRACE(check.name);
        TempDir caseDir;
        MakeDirectory(caseDir / "source");
        WriteFile(caseDir / "source/apple.txt", "a");
        MakeDirectory(caseDir / "dest");
        WizardHarness w;
        w.Load(caseDir.Path());
        std::string source = caseDir / "source";
        w.controller.AddSourceDirectory(source);
        w.controller.txtDestination_Change(caseDir / "dest/");
        // Each case first reaches the options page, then breaks one thing and presses Start.
        w.controller.cmdNext_Click();
        ASSERT_EQ(w.State().Tag, "1");
        check.setUp(w.controller);
        w.messages.answers = check.answers;

        w.controller.cmdNext_Click();
        EXPECT_EQ(w.messages.shown, check.shown);
        // Compares the last focus move, or nothing when no move happened, with the expected focus.
        EXPECT_EQ(w.view.focus.empty() ? std::nullopt : std::optional(w.view.focus.back()), check.focus);
        EXPECT_EQ(w.State().DateMask, check.maskAfter);
        // A refused start keeps the options page, runs nothing and leaves dest empty.
        EXPECT_EQ(w.State().Tag, "1");
        EXPECT_EQ(w.State().FrontPage, 1);
        EXPECT_EQ(w.State().Next.Caption, "Start");
        EXPECT_TRUE(w.State().Cancel.Enabled);
        EXPECT_EQ(w.runView.lines.size(), 0u);
        EXPECT_EQ(ListNames(caseDir / "dest"), std::vector<std::string>{});
    }
}

TEST_F(CheckSequences, EmptyCatchAllNameIsAcceptedOutsideSmartCreation)
{
    ReachOptionsPage();
    wizard.controller.txtCatchAllDirectory_Change("");
    // Option 1 is not smart creation, so an empty catch-all name is not checked. Tag "3" is
    // reached, the same tag a run reaches in RefusedStartRunsEveryCheckAgainNextTime.
    wizard.controller.optDirectoryCreation_Click(1);
    wizard.controller.optCatchAllDirectory_Click(1);
    wizard.controller.cmdNext_Click();
    EXPECT_TRUE(wizard.messages.shown.empty());
    EXPECT_EQ(wizard.State().Tag, "3");
}

// The undated bin's name counts only where the page shows the bin as chosen.
TEST_F(CheckSequences, EmptyUndatedNameIsAcceptedWhereTheBinIsNotChosen)
{
    // Each case leaves the bin unchosen on the page, either by not being in date mode, by leaving
    // taken date off, or by clearing the bin box.
    const std::function<void(MainController&)> cases[] = {
        [](MainController& c) { c.chkDateTaken_Click(CheckBoxState::Ticked); }, // not date mode
        [](MainController& c) { c.optDirectoryCreation_Click(2); },             // taken date off
        [](MainController& c) { c.optDirectoryCreation_Click(2), c.chkUndatedBin_Click(CheckBoxState::Clear); },
    };
    for (const auto& setUp : cases) {
        TempDir caseDir;
        MakeDirectory(caseDir / "source");
        MakeDirectory(caseDir / "dest");
        WizardHarness w;
        w.Load(caseDir.Path());
        std::string source = caseDir / "source";
        w.controller.AddSourceDirectory(source);
        w.controller.txtDestination_Change(caseDir / "dest/");
        w.controller.cmdNext_Click();
        // The bin is ticked with an empty name before each case's setUp, so only setUp decides
        // whether the name counts.
        w.controller.chkUndatedBin_Click(CheckBoxState::Ticked);
        w.controller.txtUndatedBin_Change("");
        setUp(w.controller);
        // The job read from the page carries the empty name, yet no warning follows.
        EXPECT_EQ(w.controller.ReadSieveJob().UndatedBin, "");
        w.controller.cmdNext_Click();
        EXPECT_TRUE(w.messages.shown.empty());
        EXPECT_EQ(w.State().Tag, "3");
    }
}

TEST_F(CheckSequences, RefusedStartRunsEveryCheckAgainNextTime)
{
    ReachOptionsPage();
    wizard.controller.optMode_Click(1);
    // The first start is refused with No. The second start asks again, and Yes lets the run go
    // ahead.
    wizard.messages.answers = {MessageAnswer::No, MessageAnswer::Yes};
    wizard.controller.cmdNext_Click();
    EXPECT_EQ(wizard.State().Tag, "1");
    // The refused start moved nothing.
    EXPECT_TRUE(Exists(tmp / "source/apple.txt"));

    wizard.controller.cmdNext_Click();
    // The move question is shown once for each start, so a refusal does not skip it the next time.
    EXPECT_EQ(wizard.messages.shown, (Ids{MessageId::AskConfirmMove, MessageId::AskConfirmMove}));
    EXPECT_EQ(wizard.State().Tag, "3");
    EXPECT_FALSE(Exists(tmp / "source/apple.txt"));
    // The accepted run moved apple.txt from the source into dest/A.
    EXPECT_TRUE(Exists(tmp / "dest/A/apple.txt"));
}

TEST_F(CheckSequences, ASubdirectoryOfTheRootIsNoRoot)
{
    ReachOptionsPage();
    EXPECT_TRUE(wizard.controller.ValidateOptions()); // the temporary directory's own path
    std::string root = "/";
    wizard.controller.AddSourceDirectory(root);
    // Adding "/" makes the same validation fail and raise only the root warning.
    EXPECT_FALSE(wizard.controller.ValidateOptions());
    EXPECT_EQ(wizard.messages.shown, Ids{MessageId::WarnRootSource});
}

TEST_F(CheckSequences, TheRootRefusalStatesTheRuleThatIsApplied)
{
    const std::string text(MessageFor(MessageId::WarnRootSource).text);
    // rfind with position 0 can only match at the start, so this checks the text's opening line.
    EXPECT_EQ(text.rfind("A selected Source directory could be the root of\r\n", 0), 0u);
    EXPECT_NE(text.find("The root of the file system (/) and every mount\r\npoint are considered a root."),
              std::string::npos);
    // The text does not mention "three characters".
    EXPECT_EQ(text.find("three characters"), std::string::npos);
}

} // namespace
} // namespace karvel::test
