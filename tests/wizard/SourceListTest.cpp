// The source list and the destination box: adding, refusing, removing, dropping, browsing,
// opening through the shell, and the states of the list's buttons and menu.

#include "tests/support/TempDir.h"
#include "tests/support/WizardStandIns.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace karvel::test {
namespace {

using Ids = std::vector<MessageId>;
using Names = std::vector<std::string>;

// Fixture: SetUp makes the folders one, two, three and Data and the file file.txt in the temporary
// directory, then loads the wizard from it. Ini() names the settings file there; many tests check
// that it is still absent to show that an action saved nothing.
class SourceList : public testing::Test
{
protected:
    void SetUp() override
    {
        for (const char* name : {"one", "two", "three", "Data"})
            MakeDirectory(tmp / name);
        WriteFile(tmp / "file.txt", "x");
        wizard.Load(tmp.Path());
    }

    // Takes a path relative to the temporary directory. It passes a local copy because
    // AddSourceDirectory writes back into the string it is given, as the next test shows by
    // appending "/".
    void Add(const std::string& relative)
    {
        std::string path = tmp / relative;
        wizard.controller.AddSourceDirectory(path);
    }
    std::string Ini() const { return tmp / "Karvel2.ini"; }
    // This reads the harness state on every call, so each check sees the list as it stands after
    // the last action.
    const Names& Sources() const { return wizard.State().Sources; }

    TempDir tmp;
    WizardHarness wizard;
};

TEST_F(SourceList, AddingTakesDirectoriesOnceAndWarnsOnlyForFiles)
{
    std::string path = tmp / "one";
    wizard.controller.AddSourceDirectory(path);
    EXPECT_EQ(path, tmp / "one/"); // the caller's text gets the trailing "/"
    // Only the first of these six calls adds an entry, and the last one adds another. Sources are
    // matched by the folder they lead to, as the next test shows, so "DATA" adds nothing whether
    // the file system folds case or the name does not exist.
    Add("Data/");
    Add("DATA");         // the same entry in another case
    Add("one/");         // already listed
    Add("missing");      // silently passed over
    Add("file.txt/sub"); // a path through a file: silent as well
    // The text resolves to folder two, which is not listed yet, so it is added with its text kept
    // exactly as typed.
    Add("one/../two/");  // not normalised: a new entry
    EXPECT_EQ(Sources(), (Names{tmp / "one/", tmp / "Data/", tmp / "one/../two/"}));
    EXPECT_TRUE(wizard.messages.shown.empty());

    // Only an existing file draws a warning. The list keeps its three entries.
    Add("file.txt");
    EXPECT_EQ(wizard.messages.shown, Ids{MessageId::OnlyDirectoriesSupported});
    EXPECT_EQ(MessageFor(MessageId::OnlyDirectoriesSupported).title, "Karvel2");
    EXPECT_EQ(MessageFor(MessageId::OnlyDirectoriesSupported).look, MessageLook::Warning);
    EXPECT_EQ(Sources().size(), 3u);
}

// A symlink and "./Data/" both lead to the same folder as "Data", so they add nothing. The
// separate folder "data" is added.
TEST_F(SourceList, FoldersAreComparedByThemselvesNotByTheirText)
{
    MakeDirectory(tmp / "data"); // beside "Data": another folder on a case-sensitive file system
    ASSERT_EQ(::symlink((tmp / "Data").c_str(), (tmp / "link-to-data").c_str()), 0);
    Add("Data");
    Add("data");
    Add("link-to-data"); // "Data" again
    Add("./Data/");      // "Data" again
    EXPECT_EQ(Sources(), (Names{tmp / "Data/", tmp / "data/"}));
}

TEST_F(SourceList, ButtonsAndMenuFollowTheListOnTheFirstStep)
{
    // Gathers six enable flags in a fixed order. The test expects all six to switch together with
    // whether the list is empty.
    auto enabled = [&] {
        const MainPageState& s = wizard.State();
        return std::vector<bool>{s.RemoveSelectedEnabled,       s.ClearAllEnabled,
                                 s.MenuViewDirectoryEnabled,    s.MenuRemoveDirectoryEnabled,
                                 s.MenuClearDirectoriesEnabled, s.Next.Enabled};
    };
    EXPECT_EQ(enabled(), std::vector<bool>(6, false));
    Add("one");
    EXPECT_EQ(enabled(), std::vector<bool>(6, true));

    // The vector holds the selection flag of each row and the second argument is the current row.
    // Here nothing is selected and no row is current.
    wizard.controller.lvwSource_SelectionChanged({false}, -1);
    wizard.controller.cmdRemoveSelected_Click(); // nothing selected: nothing removed
    EXPECT_EQ(Sources().size(), 1u);
    wizard.controller.lvwSource_SelectionChanged({true}, 0);
    wizard.controller.cmdRemoveSelected_Click();
    EXPECT_TRUE(Sources().empty());
    EXPECT_EQ(enabled(), std::vector<bool>(6, false));
}

TEST_F(SourceList, RemoveSelectedTakesEverySelectedEntryAndSavesNothing)
{
    Add("one");
    Add("two");
    Add("three");
    // The flags select rows 0 and 2, "one" and "three"; row 2 is also current. After the removal
    // the current row resets to -1.
    wizard.controller.lvwSource_SelectionChanged({true, false, true}, 2);
    wizard.controller.ctxSource_RemoveDirectory_Click();
    EXPECT_EQ(Sources(), Names{tmp / "two/"});
    EXPECT_EQ(wizard.State().CurrentSource, -1);
    EXPECT_FALSE(Exists(Ini()));
}

TEST_F(SourceList, ClearAllAsksFirst)
{
    Add("one");
    Add("two");
    // Answers are used in order. No makes the button leave the list alone, then Yes lets the
    // context menu clear it. Both ask the same question.
    wizard.messages.answers = {MessageAnswer::No, MessageAnswer::Yes};
    wizard.controller.cmdClearAll_Click();
    EXPECT_EQ(Sources().size(), 2u);
    wizard.controller.ctxSource_ClearDirectories_Click();
    EXPECT_TRUE(Sources().empty());
    EXPECT_EQ(wizard.messages.shown, (Ids{MessageId::AskClearSourceList, MessageId::AskClearSourceList}));
    EXPECT_FALSE(wizard.State().ClearAllEnabled);
    EXPECT_FALSE(Exists(Ini()));
}

TEST_F(SourceList, DropsAddEachPathInTurnThenSaveOnce)
{
    // The first field says whether the drop is a file list. A non-list drop or an empty list adds
    // nothing and writes no settings.
    wizard.controller.lvwSource_OLEDragDrop({false, {tmp / "one"}}); // not a file list
    wizard.controller.lvwSource_OLEDragDrop({true, {}});
    EXPECT_TRUE(Sources().empty());
    EXPECT_FALSE(Exists(Ini()));

    WriteFile(tmp / "b.txt", "");
    WriteFile(tmp / "c.txt", "");
    // Three files give one warning each. A real list is saved even when it adds nothing.
    wizard.controller.lvwSource_OLEDragDrop({true, {tmp / "file.txt", tmp / "b.txt", tmp / "c.txt"}});
    EXPECT_EQ(wizard.messages.shown, Ids(3, MessageId::OnlyDirectoriesSupported));
    EXPECT_TRUE(Sources().empty());
    EXPECT_TRUE(Exists(Ini()));

    wizard.messages.shown.clear();
    // Directories are added in the order dropped, skipping the file. The second entry, one/, is
    // saved under the key "Directory 1".
    wizard.controller.lvwSource_OLEDragDrop({true, {tmp / "two", tmp / "file.txt", tmp / "one"}});
    EXPECT_EQ(Sources(), (Names{tmp / "two/", tmp / "one/"}));
    EXPECT_EQ(wizard.messages.shown, Ids{MessageId::OnlyDirectoriesSupported});
    EXPECT_NE(ReadFile(Ini()).find("Directory 1=" + tmp / "one/"), std::string::npos);
}

TEST_F(SourceList, AddDirectoryBrowsesFromTheLastEntryAndSaves)
{
    // With no answer queued, the chooser acts as cancelled. It starts from "" while the list is
    // empty, and once a folder is added it starts from the last entry.
    wizard.controller.cmdAddDirectory_Click(); // cancelled
    EXPECT_EQ(wizard.chooser.starts, Names{""});
    EXPECT_EQ(wizard.chooser.titles, Names{"Select a directory to add to the work list.."});
    EXPECT_FALSE(Exists(Ini()));

    wizard.chooser.answers = {tmp / "one"};
    wizard.controller.cmdAddDirectory_Click();
    EXPECT_EQ(Sources(), Names{tmp / "one/"});
    EXPECT_TRUE(Exists(Ini()));

    wizard.chooser.answers = {tmp / "two"};
    wizard.controller.cmdAddDirectory_Click();
    EXPECT_EQ(wizard.chooser.starts.back(), tmp / "one/");
    EXPECT_EQ(Sources().size(), 2u);
}

TEST_F(SourceList, ViewingOpensTheCurrentEntryOrTheDestinationText)
{
    Add("one");
    Add("two");
    // A double-click opens the current row, two/, even though it is not selected. The menu's View
    // with no current row opens "". The destination's double-click opens the box's text as it
    // stands, empty or not.
    wizard.controller.lvwSource_SelectionChanged({false, false}, 1); // current, not selected
    wizard.controller.lvwSource_DblClick();
    wizard.controller.lvwSource_SelectionChanged({true, false}, -1);
    wizard.controller.ctxSource_ViewDirectory_Click();
    wizard.controller.txtDestination_DblClick();
    wizard.controller.txtDestination_Change("anything");
    wizard.controller.txtDestination_DblClick();
    EXPECT_EQ(wizard.shell.opened, (Names{tmp / "two/", "", "", "anything"}));
}

TEST_F(SourceList, RightClickShowsTheMenuWithItsEntryStates)
{
    // A left click does nothing. A right click pops the menu, whose View and Remove entries stay
    // disabled on an empty list.
    wizard.controller.lvwSource_MouseUp(MouseButton::Left);
    EXPECT_TRUE(wizard.view.calls.empty());
    wizard.controller.lvwSource_MouseUp(MouseButton::Right);
    EXPECT_EQ(wizard.view.calls, Names{"PopupSourceMenu"});
    EXPECT_FALSE(wizard.State().MenuViewDirectoryEnabled);
    EXPECT_FALSE(wizard.State().MenuRemoveDirectoryEnabled);
}

TEST_F(SourceList, BrowsedDestinationMustNotBeASourceAndMustBeWritable)
{
    Add("Data");
    wizard.controller.txtDestination_Change("old");
    const std::string title = "Select the directory you would like to place the processed items into.";

    // This runs three browses that are refused. The symlink reaches a listed source and draws
    // WarnDestinationIsSource. The missing folder draws WarnDestinationNotWritable. The empty
    // answer is taken silently. Each browse starts from the unchanged "old".
    ASSERT_EQ(::symlink((tmp / "Data").c_str(), (tmp / "link-to-data").c_str()), 0);
    wizard.chooser.answers = {tmp / "link-to-data"}; // a listed source by another path
    wizard.controller.cmdDestination_Click();
    wizard.chooser.answers = {tmp / "missing"};
    wizard.controller.cmdDestination_Click();
    wizard.chooser.answers = {""};
    wizard.controller.cmdDestination_Click();
    EXPECT_EQ(wizard.State().Destination, "old");
    EXPECT_EQ(wizard.messages.shown, (Ids{MessageId::WarnDestinationIsSource, MessageId::WarnDestinationNotWritable}));
    EXPECT_EQ(wizard.chooser.starts, Names(3, "old"));
    EXPECT_EQ(wizard.chooser.titles, Names(3, title));

    // The accepted folder gets its trailing "/". It is left empty after the writability check, and
    // no settings are written.
    wizard.chooser.answers = {tmp / "one"};
    wizard.controller.cmdDestination_Click();
    EXPECT_EQ(wizard.State().Destination, tmp / "one/");
    EXPECT_EQ(ListNames(tmp / "one"), Names{});
    EXPECT_FALSE(Exists(Ini()));
}

TEST_F(SourceList, DroppedDestinationMustBeAWritableDirectory)
{
    Add("Data");
    wizard.controller.txtDestination_DblClick();
    // A dropped file and a vanished path each draw OnlyDirectoryDestination. A drop that is not a
    // file list is ignored without a message.
    wizard.controller.txtDestination_OLEDragDrop({true, {tmp / "file.txt"}});
    wizard.controller.txtDestination_OLEDragDrop({true, {tmp / "vanished"}});
    wizard.controller.txtDestination_OLEDragDrop({false, {tmp / "one"}});
    EXPECT_EQ(wizard.State().Destination, "");
    EXPECT_EQ(wizard.messages.shown, Ids(2, MessageId::OnlyDirectoryDestination));
    const MessageBoxText& box = MessageFor(MessageId::OnlyDirectoryDestination);
    EXPECT_EQ(box.title, "Not Directory");
    EXPECT_EQ(box.text, "Only a directory can be specified as the destination.");
    EXPECT_EQ(box.look, MessageLook::Warning);

    // Several directories: the first is taken; a source is not compared when dropped.
    wizard.controller.txtDestination_OLEDragDrop({true, {tmp / "Data", tmp / "one"}});
    EXPECT_EQ(wizard.State().Destination, tmp / "Data/");
}

} // namespace
} // namespace karvel::test
