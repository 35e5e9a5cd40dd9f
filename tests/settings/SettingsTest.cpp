// Loading and saving the main window's inputs: the first start, the file a first save writes,
// the round trip, the order of reads, values loading cannot take, and where the file lives.

#include "core/settings/Settings.h"

#include "core/settings/Globals.h"
#include "core/settings/IniFile.h"
#include "core/wizard/SettingsJob.h"
#include "tests/support/IniValues.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/ScratchMount.h"
#include "tests/support/TempDir.h"
#include "tests/support/WizardStandIns.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace karvel::test {
namespace {

using Names = std::vector<std::string>;

// Records what loading does to the page, in order.
class RecordingPage final : public SettingsPage
{
public:
    // Each setter appends one line naming what it set and to what, so a test can compare every
    // call that loading makes, in order, with a single list.
    void AddSourceDirectory(std::string& path) override { calls.push_back("add " + path); }
    // The getters answer as an untouched page would: no sources, an empty destination, the
    // first-start catch-all name and date mask, the first option and clear boxes.
    Names SourceEntries() const override { return {}; }
    std::string DestinationText() const override { return {}; }
    void SetDestinationText(const std::string& text) override { calls.push_back("destination " + text); }
    std::string CatchAllNameText() const override { return "_Misc"; }
    void SetCatchAllNameText(const std::string& text) override { calls.push_back("catch-all " + text); }
    std::string DateMaskText() const override { return "dd-mm-yyyy"; }
    void SetDateMaskText(const std::string& text) override { calls.push_back("mask " + text); }
    int SelectedOption(OptionGroup) const override { return 0; }
    void SelectOption(OptionGroup group, int index) override
    {
        // Groups and indexes appear as their numbers, so "option 1=1" means group 1 set to index
        // 1.
        calls.push_back("option " + std::to_string(static_cast<int>(group)) + "=" + std::to_string(index));
    }
    std::string UndatedBinText() const override { return {}; }
    void SetUndatedBinText(const std::string& text) override { calls.push_back("undated " + text); }
    int CheckState(CheckBox) const override { return 0; }
    void SetCheckState(CheckBox box, int state) override
    {
        calls.push_back("check " + std::to_string(static_cast<int>(box)) + "=" + std::to_string(state));
    }

    // Every setter's line, oldest first; tests clear it between loads.
    Names calls;
};

TEST(Settings, FirstStartWithoutAFileLoadsTheDefaults)
{
    TempDir tmp;
    WizardHarness wizard;
    wizard.Load(tmp.Path());
    const MainPageState& s = wizard.State();
    EXPECT_TRUE(s.Sources.empty());
    EXPECT_EQ(s.Destination, "");
    EXPECT_EQ(s.CatchAllName, "_Misc");
    EXPECT_EQ(s.DateMask, "dd-mm-yyyy");
    EXPECT_EQ(s.DirectoryCreation, DirectoryMode::Smart);
    EXPECT_EQ(s.CatchAllOption, NonMatchingItems::CatchAll); // not the page's own first-character choice
    EXPECT_TRUE(s.CatchAllNameEnabled);
    EXPECT_EQ(s.Mode, TransferMode::Copy);
    EXPECT_EQ(s.ProcessFiles, CheckBoxState::Ticked);
    EXPECT_EQ(s.ProcessFolders, CheckBoxState::Ticked);
    EXPECT_EQ(s.ProcessFilesSubDirs, CheckBoxState::Clear);
    EXPECT_EQ(s.DateTaken, CheckBoxState::Clear);
    EXPECT_FALSE(s.DateTakenEnabled);
    EXPECT_EQ(s.OnClash, NameClash::AsBefore);
    EXPECT_EQ(s.VideoClock, VideoClock::Utc);
    EXPECT_EQ(s.UndatedBin, CheckBoxState::Clear);
    EXPECT_FALSE(s.UndatedBinEnabled);
    EXPECT_FALSE(s.Next.Enabled);
    EXPECT_FALSE(s.RemoveSelectedEnabled);
    EXPECT_FALSE(s.MenuClearDirectoriesEnabled);
    // A first start with no file writes nothing into the folder.
    EXPECT_EQ(ListNames(tmp.Path()), Names{});
}

TEST(Settings, FirstSaveWritesEveryKeyInOrder)
{
    TempDir tmp;
    MakeDirectory(tmp / "a");
    MakeDirectory(tmp / "b");
    WizardHarness wizard;
    wizard.Load(tmp.Path());
    MainController& c = wizard.controller;
    for (const char* name : {"a", "b"}) {
        std::string path = tmp / name;
        // Sources are given without a trailing slash; the saved file below shows each one with a
        // slash.
        c.AddSourceDirectory(path);
    }
    c.txtDestination_Change("/dest/");
    c.optDirectoryCreation_Click(2);
    c.txtDateFormatting_Change(" yyyy/mm ");
    c.optMode_Click(1);
    c.chkProcessFolders_Click(CheckBoxState::Clear);
    c.chkDateTaken_Click(CheckBoxState::Ticked);
    c.optVideoClock_Click(1);
    c.chkUndatedBin_Click(CheckBoxState::Ticked);
    c.txtUndatedBin_Change("No date?");
    c.optNameClash_Click(1);
    c.chkKeepSorting_Click(CheckBoxState::Ticked);
    c.SaveSettings();

    // The first save writes the three sections in a fixed order with a blank line between them,
    // and writes every key, even those never touched. The 2 chosen for directory creation reloads
    // as by date, and the 0 for non-matching items is the first start's catch-all choice. The mask
    // loses its spaces and slash, the undated bin name loses its question mark, and the ticked
    // keep-sorting box is written last.
    EXPECT_EQ(ReadFile(tmp / "Karvel2.ini"), "[Source]\n"
                                             "Total=2\n"
                                             "Directory 0=" +
                                                 tmp / "a/\n"
                                                       "Directory 1=" +
                                                 tmp / "b/\n"
                                                       "\n"
                                                       "[Destination]\n"
                                                       "Destination Directory=/dest/\n"
                                                       "\n"
                                                       "[Options]\n"
                                                       "Smart Directory Creation=2\n"
                                                       "Place Non-Matching Items Into Catch-All=0\n"
                                                       "Catch-All Directory=_Misc\n"
                                                       "Date Formatting=yyyymm\n"
                                                       "Copy Mode=1\n"
                                                       "Items To Process - Files=1\n"
                                                       "Items To Process - Directories=0\n"
                                                       "Items To Process - Recurse Directories=0\n"
                                                       "Date Taken=1\n"
                                                       "Name Clash=1\n"
                                                       "Video Clock=1\n"
                                                       "Undated Bin=No date\n"
                                                       "Keep Sorting=1\n");
    EXPECT_EQ(wizard.State().DateMask, " yyyy/mm "); // the field keeps its text

    // A fresh start reads it all back.
    WizardHarness again;
    again.Load(tmp.Path());
    const MainPageState& s = again.State();
    EXPECT_EQ(s.Sources, (Names{tmp / "a/", tmp / "b/"}));
    EXPECT_EQ(s.Destination, "/dest/");
    EXPECT_EQ(s.DirectoryCreation, DirectoryMode::ByDate);
    EXPECT_TRUE(s.DateMaskEnabled);
    // With directory creation by date, the mask field is on and the catch-all choices are off.
    EXPECT_FALSE(s.CatchAllOptionsEnabled);
    EXPECT_EQ(s.DateMask, "yyyymm");
    EXPECT_EQ(s.Mode, TransferMode::Move);
    EXPECT_EQ(s.ProcessFolders, CheckBoxState::Clear);
    EXPECT_EQ(s.DateTaken, CheckBoxState::Ticked);
    EXPECT_TRUE(s.DateTakenEnabled);
    EXPECT_EQ(s.VideoClock, VideoClock::Local);
    EXPECT_EQ(s.UndatedBin, CheckBoxState::Ticked);
    EXPECT_EQ(s.UndatedBinName, "No date");
    EXPECT_TRUE(s.UndatedBinNameEnabled);
    EXPECT_EQ(s.OnClash, NameClash::KeepBoth);
    EXPECT_TRUE(s.Next.Enabled);
}

TEST(Settings, ShrunkListKeepsTheKeysOfTheLongerOne)
{
    TempDir tmp;
    WizardHarness wizard;
    wizard.Load(tmp.Path());
    for (const char* name : {"1", "2", "3", "4", "5"}) {
        MakeDirectory(tmp / name);
        std::string path = tmp / name;
        wizard.controller.AddSourceDirectory(path);
    }
    wizard.controller.SaveSettings();
    // The first and third entries are selected, so the removal leaves folders 2, 4 and 5.
    wizard.controller.lvwSource_SelectionChanged({true, false, true, false, false}, -1);
    wizard.controller.cmdRemoveSelected_Click();
    wizard.controller.SaveSettings();

    const std::string ini = tmp / "Karvel2.ini";
    // The second save rewrites Total and only the first three positions. Positions 3 and 4 keep
    // what the first save wrote, and loading reads only as many positions as Total gives.
    EXPECT_EQ(ReadIniValue("Source", "Total", "", ini), "3");
    EXPECT_EQ(ReadIniValue("Source", "Directory 0", "", ini), tmp / "2/");
    EXPECT_EQ(ReadIniValue("Source", "Directory 2", "", ini), tmp / "5/");
    EXPECT_EQ(ReadIniValue("Source", "Directory 4", "", ini), tmp / "5/"); // stays, unread
    WizardHarness again;
    again.Load(tmp.Path());
    EXPECT_EQ(again.State().Sources, (Names{tmp / "2/", tmp / "4/", tmp / "5/"}));
}

TEST(Settings, FolderNamesWithLineBreaksCannotWriteLinesOfTheirOwn)
{
    TempDir tmp;
    WizardHarness wizard;
    wizard.Load(tmp.Path());
    const std::string sneaky = tmp / "a\n[Options]\nCopy Mode=1";
    for (const std::string& folder : {tmp / "first", sneaky, tmp / "last"}) {
        MakeDirectory(folder);
        std::string path = folder;
        wizard.controller.AddSourceDirectory(path);
    }
    wizard.controller.SaveSettings();

    const std::string ini = tmp / "Karvel2.ini";
    // No part of the folder name followed by a line break reaches the file.
    EXPECT_EQ(ReadFile(ini).find("a\n"), std::string::npos);
    WizardHarness again;
    again.Load(tmp.Path());
    // Reloading gives back only the other two folders, and the copy mode stays the default, so the
    // "Copy Mode=1" inside the name was never read as a key.
    EXPECT_EQ(again.State().Sources, (Names{tmp / "first/", tmp / "last/"}));
    EXPECT_EQ(again.State().Mode, TransferMode::Copy);

    WriteIniValue("Destination", "Destination Directory", "two\r\nlines", ini);
    // A value holding CR LF, written straight through WriteIniValue, reads back empty rather than
    // as either of its two lines.
    EXPECT_EQ(ReadIniValue("Destination", "Destination Directory", "", ini), "");
}

TEST(Settings, LoadingReadsInOrderAndPassesOverWhatItCannotTake)
{
    TempDir tmp;
    const std::string ini = tmp / "Karvel2.ini";
    WriteFile(ini, "[Source]\nTotal= 2.5 \nDirectory 0=/x/\n"
                   "[Options]\nCatch-All Directory=\nDate Formatting= d:m \n"
                   "Smart Directory Creation=7\nPlace Non-Matching Items Into Catch-All= 1x\nCopy Mode=-1\n"
                   "Items To Process - Files=3\nItems To Process - Directories=abc\n"
                   "Items To Process - Recurse Directories=2\nDate Taken=5\nName Clash=4\nVideo Clock=1\n"
                   "Undated Bin=: \nKeep Sorting=3\n");
    RecordingPage page;
    // Tracing the first file: the blank catch-all name is handed over as it is, and the mask loses
    // its spaces and colon. " 1x" is read as 1 and "abc" as 0, the recursion box takes 2, and the
    // undated name keeps its colon and space. Directory creation 7, copy mode -1, files 3, date
    // taken 5, name clash 4 and keep sorting 3 make no call at all.
    LoadSettings(page, ini);
    // Total 2.5 rounds to 2 (half to even); the missing position reads "0".
    EXPECT_EQ(page.calls, (Names{"add /x/", "add 0", "destination ", "catch-all ", "mask dm", "option 1=1",
                                 "option 4=1", "check 1=0", "check 2=2", "undated : "}));

    // A count far above the entries: gaps read the default, and past the last entry the
    // default is handed over once.
    WriteFile(ini, "[Source]\nTotal=99999999999\nDirectory 0=/x/\nDirectory 2=/z/\nDirectory 02=/no/\n");
    page.calls.clear();
    LoadSettings(page, ini);
    // Only the first five calls are compared. "Directory 02" is not taken for position 2, which
    // reads "/z/".
    EXPECT_EQ(Names(page.calls.begin(), page.calls.begin() + 5),
              (Names{"add /x/", "add 0", "add /z/", "add 0", "destination "}));

    WriteFile(ini, "[Source]\nTotal=3 apples\nDirectory 0=/x/\n");
    page.calls.clear();
    // "3 apples" is not a whole number, so no source is added at all. Every missing key still
    // hands its default to the page, which gives fourteen calls in a fixed order.
    LoadSettings(page, ini);
    // A file of before the name clash, the video clock and the undated bin loads them as they were.
    EXPECT_EQ(page.calls, (Names{"destination ", "catch-all _Misc", "mask dd-mm-yyyy", "option 0=0", "option 1=0",
                                 "option 2=0", "option 3=0", "option 4=0", "check 0=1", "check 1=1", "check 2=0",
                                 "check 3=0", "undated ", "check 4=0"}));
}

TEST(Settings, NumbersAsTheFileHoldsThem)
{
    const std::pair<const char*, long long> whole[] = {{"3", 3}, {" 3 ", 3}, {"2.5", 2}, {"3.5", 4}, {"-1", -1}};
    for (const auto& [text, expected] : whole) {
        long long value = 99;
        // Whole numbers may be padded with spaces and round halves to even, so 2.5 gives 2 and 3.5
        // gives 4; negative numbers are accepted.
        EXPECT_TRUE(ParseWholeNumber(text, value)) << text;
        EXPECT_EQ(value, expected) << text;
    }
    for (const char* text : {"", " ", "3x", "x3", "1 2", "."}) {
        long long value = 99;
        // Empty or blank text, letters on either side, a space between digits and a lone dot all
        // fail.
        EXPECT_FALSE(ParseWholeNumber(text, value)) << text;
    }
    // The leading parse never fails. It skips spaces, even between digits ("1 1" gives 11), stops
    // at the first letter, and gives 0 when no digit comes first. It also rounds halves to even,
    // so 0.5 gives 0 and 1.5 gives 2.
    const std::pair<const char*, long long> leading[] = {{"2", 2},   {" 1abc", 1}, {"abc", 0},  {"", 0},
                                                         {"0.5", 0}, {"1.5", 2},   {"1 1", 11}, {"-0.4", 0}};
    for (const auto& [text, expected] : leading)
        EXPECT_EQ(ParseLeadingNumber(text), expected) << text;
}

TEST(Settings, FileLivesBesideTheExecutableOrInTheUsersConfiguration)
{
    TempDir tmp;
    // Given a program folder the user can write, the file sits beside the program.
    EXPECT_EQ(SettingsFilePath(tmp.Path()), tmp / "Karvel2.ini");
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to try a directory the user cannot write";

    // Seen by an unprivileged user: a program directory of root's, with and without a file.
    MakeDirectory(tmp / "bin");
    // "held" gets an existing settings file and "bin" gets none. Both are made by root, under a
    // tmp folder set to 0755.
    MakeDirectory(tmp / "held");
    WriteFile(tmp / "held/Karvel2.ini", "");
    ::chmod(tmp.Path().c_str(), 0755);
    ::setenv("XDG_CONFIG_HOME", "/config/of/user", 1);
    // Both checks run as another user and come back as one exit status. It is 0 only when the held
    // folder keeps its file beside the program and the empty folder falls back to XDG_CONFIG_HOME.
    const int result = RunUnprivileged([&] {
        const bool beside = SettingsFilePath(tmp / "held/") == tmp / "held/Karvel2.ini";
        const bool xdg = SettingsFilePath(tmp / "bin/") == "/config/of/user/karvel/Karvel2.ini";
        return beside && xdg ? 0 : 1;
    });
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(result, 0);
}

TEST(Settings, InstalledProgramKeepsTheFileInTheUsersConfigurationFolder)
{
    // Every program directory here is writable (we are root): only the install prefix decides.
    TempDir tmp;
    for (const char* dir : {"usr/bin", "usr-local/bin", "build/gui", "home/.config"})
        std::filesystem::create_directories(tmp / dir);
    ::symlink((tmp / "usr").c_str(), (tmp / "usr-link").c_str());
    WriteFile(tmp / "usr/bin/Karvel2.ini", ""); // a file left there earlier does not pull it back
    const std::string user = tmp / "config/karvel/Karvel2.ini";
    // Each case gives the program folder, the install prefix and the expected path. A program
    // inside the prefix uses the user's configuration folder, whether links are involved or the
    // trailing slash is missing. A program outside the prefix keeps the file beside it, and the
    // prefix "/" holds every folder.
    const struct
    {
        std::string program, prefix, expected;
    } cases[] = {
        {tmp / "usr/bin/", tmp / "usr", user},
        {tmp / "usr/bin", tmp / "usr/", user},
        {tmp / "usr-link/bin/", tmp / "usr", user},                               // started through a link
        {tmp / "usr/bin/", tmp / "usr-link", user},                               // prefix given through a link
        {tmp / "usr-local/bin/", tmp / "usr", tmp / "usr-local/bin/Karvel2.ini"}, // a name that only starts alike
        {tmp / "build/gui/", tmp / "usr", tmp / "build/gui/Karvel2.ini"},         // a build run from its folder
        {tmp / "build/gui/", "/", user},
    };
    {
        const ScopedEnvironment xdg("XDG_CONFIG_HOME", (tmp / "config").c_str());
        for (const auto& c : cases)
            EXPECT_EQ(SettingsFilePath(c.program, c.prefix), c.expected) << c.program << " under " << c.prefix;
    }
    // Without XDG_CONFIG_HOME (or with a relative one, which does not count) it is ~/.config.
    const ScopedEnvironment home("HOME", (tmp / "home").c_str());
    for (const char* xdg : {static_cast<const char*>(nullptr), "relative/config"}) {
        const ScopedEnvironment scoped("XDG_CONFIG_HOME", xdg);
        // With HOME pointing into tmp, both runs fall back to its .config folder.
        EXPECT_EQ(SettingsFilePath(tmp / "usr/bin/", tmp / "usr"), tmp / "home/.config/karvel/Karvel2.ini");
    }
}

TEST(Settings, JobAsTheWindowWouldStartItAfterLoading)
{
    TempDir tmp;
    MakeDirectory(tmp / "a");
    WriteFile(tmp / "file", "");
    const std::string ini = tmp / "saved.ini";
    // Three sources are saved: a folder, one that does not exist, and a plain file.
    WriteFile(ini, "[Source]\nTotal=3\nDirectory 0=" + tmp / "a/\nDirectory 1=" + tmp / "gone/\nDirectory 2=" +
                       tmp / "file\n[Destination]\nDestination Directory=/d\n[Options]\nSmart Directory Creation=2\n"
                             "Place Non-Matching Items Into Catch-All=1\nDate Formatting=yyyy/mm\nCopy Mode=1\n"
                             "Items To Process - Files=0\nDate Taken=1\nName Clash=3\nVideo Clock=1\n"
                             "Undated Bin=Un*dated\n");
    ScriptedMessages messages;
    const SieveJob job = ReadSieveJobFromSettings(ini, messages);
    EXPECT_EQ(job.Sources, Names{tmp / "a/"});
    // Only the plain file brings up a message; the missing folder is dropped without one.
    EXPECT_EQ(messages.shown, std::vector<MessageId>{MessageId::OnlyDirectoriesSupported});
    // The destination gains a trailing slash. A 1 for non-matching items turns the catch-all off,
    // and the name falls back to "_Misc", which the file does not hold.
    EXPECT_EQ(job.Destination, "/d/");
    EXPECT_EQ(job.DirectoryMode, DirectoryMode::ByDate);
    EXPECT_FALSE(job.UseCatchAll);
    EXPECT_EQ(job.CatchAllName, "_Misc");
    EXPECT_EQ(job.DateMask, "yyyymm");
    EXPECT_TRUE(job.MoveItems);
    EXPECT_FALSE(job.ProcessFiles);
    EXPECT_TRUE(job.ProcessFolders);
    EXPECT_TRUE(job.UseDateTaken);
    // Name clash 3 is taken here as leave, while loading passes over a 4.
    EXPECT_EQ(job.OnClash, NameClash::Leave);
    EXPECT_EQ(job.VideoClock, VideoClock::Local);
    // The star is dropped from the undated bin name.
    EXPECT_EQ(job.UndatedBin, "Undated");
}

TEST(Settings, GlobalsNameTheMakersPages)
{
    const Globals globals = MakeGlobals("/opt/karvel/");
    // Only the three page addresses are checked; the folder given to MakeGlobals does not appear
    // in them.
    EXPECT_EQ(globals.DonationURL, "https://karvel.example.org/?id=donation");
    EXPECT_EQ(globals.ProductPageURL, "https://karvel.example.org/?id=karvel");
    EXPECT_EQ(globals.ForumURL, "https://karvel.example.org/forum");
}

} // namespace
} // namespace karvel::test
