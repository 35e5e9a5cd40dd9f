// The options page: which controls each option enables (the mask and the taken-date box go
// together), the catch-all name cleaned as it is typed, and the date-format help box.

#include "core/engine/DateMask.h"
#include "core/system/MiscFunctions.h"
#include "tests/support/TempDir.h"
#include "tests/support/WizardStandIns.h"

#include <functional>
#include <gtest/gtest.h>

namespace karvel::test {
namespace {

class OptionsPage : public testing::Test
{
protected:
    void SetUp() override { wizard.Load(tmp.Path()); }

    TempDir tmp;
    WizardHarness wizard;
};

TEST_F(OptionsPage, DateCreationSwapsTheMaskForTheCatchAllOptions)
{
    MainController& c = wizard.controller;
    const MainPageState& s = wizard.State();
    // Without a settings file the catch-all option is loaded, so its name box is enabled.
    EXPECT_EQ(s.CatchAllOption, NonMatchingItems::CatchAll);
    EXPECT_TRUE(s.CatchAllNameEnabled);
    EXPECT_FALSE(s.DateMaskEnabled);
    EXPECT_FALSE(s.DateTakenEnabled);

    c.optDirectoryCreation_Click(2);
    EXPECT_TRUE(s.DateMaskEnabled);
    EXPECT_TRUE(s.DateTakenEnabled);
    EXPECT_FALSE(s.CatchAllOptionsEnabled);
    EXPECT_TRUE(s.CatchAllNameEnabled); // left as the catch-all options set it

    c.optDirectoryCreation_Click(1);
    EXPECT_FALSE(s.DateMaskEnabled);
    EXPECT_FALSE(s.DateTakenEnabled);
    EXPECT_TRUE(s.CatchAllOptionsEnabled);

    c.optCatchAllDirectory_Click(1);
    EXPECT_FALSE(s.CatchAllNameEnabled);
    c.optCatchAllDirectory_Click(0);
    EXPECT_TRUE(s.CatchAllNameEnabled);
}

// The video clock and the undated bin mean something only with the taken date in date mode.
TEST_F(OptionsPage, TakenDateControlsGoWithTheTakenDateBox)
{
    MainController& c = wizard.controller;
    const MainPageState& s = wizard.State();
    struct Step
    {
        std::function<void()> act;
        bool clock, undated, undatedName;
    };
    const Step steps[] = {
        {[&] { c.chkDateTaken_Click(CheckBoxState::Ticked); }, false, false, false}, // not date mode yet
        {[&] { c.optDirectoryCreation_Click(2); }, true, true, false},
        {[&] { c.chkUndatedBin_Click(CheckBoxState::Ticked); }, true, true, true},
        {[&] { c.chkDateTaken_Click(CheckBoxState::Clear); }, false, false, false},
        {[&] { c.SetCheckState(CheckBox::DateTaken, 1); }, true, true, true},
        {[&] { c.optDirectoryCreation_Click(0); }, false, false, false},
        {[&] { c.optDirectoryCreation_Click(2); }, true, true, true},
    };
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        steps[i].act();
        EXPECT_EQ(s.VideoClockEnabled, steps[i].clock) << i;
        EXPECT_EQ(s.UndatedBinEnabled, steps[i].undated) << i;
        EXPECT_EQ(s.UndatedBinNameEnabled, steps[i].undatedName) << i;
    }

    // The name is cleaned as the catch-all's is; the job takes it with the other choices.
    c.txtUndatedBin_Change(" no/date? ");
    EXPECT_EQ(s.UndatedBinName, "nodate");
    c.optVideoClock_Click(1);
    c.optNameClash_Click(2);
    const SieveJob job = c.ReadSieveJob();
    EXPECT_EQ(job.UndatedBin, "nodate");
    EXPECT_EQ(job.VideoClock, VideoClock::Local);
    EXPECT_EQ(job.OnClash, NameClash::Replace);
}

TEST_F(OptionsPage, CatchAllNameIsCleanedOnEveryChange)
{
    const std::pair<const char*, const char*> cases[] = {
        {"a/b", "ab"}, {"_Misc ", "_Misc"}, {"my misc", "my misc"}, {"\\/:*?\"<>|", ""}, {" x:y ", "xy"}, {"", ""},
    };
    for (const auto& [typed, shown] : cases) {
        wizard.controller.txtCatchAllDirectory_Change(typed);
        EXPECT_EQ(wizard.State().CatchAllName, shown) << typed;
    }
    // The mask is not cleaned while typing.
    wizard.controller.txtDateFormatting_Change("dd/mm");
    EXPECT_EQ(wizard.State().DateMask, "dd/mm");
}

TEST_F(OptionsPage, HelpBoxShowsTheFormattingCodes)
{
    wizard.controller.imgDateFormatting_Click();
    ASSERT_EQ(wizard.messages.shown, std::vector<MessageId>{MessageId::FormattingCodes});
    const MessageBoxText& box = MessageFor(MessageId::FormattingCodes);
    EXPECT_EQ(box.title, "Formatting Codes");
    EXPECT_EQ(box.look, MessageLook::Information);

    std::vector<std::string> lines;
    std::string text(box.text);
    for (std::size_t start = 0;;) {
        const auto end = text.find("\r\n", start);
        lines.push_back(text.substr(start, end - start));
        if (end == std::string::npos)
            break;
        start = end + 2;
    }
    ASSERT_EQ(lines.size(), 21u);
    EXPECT_EQ(lines[2], "");
    EXPECT_EQ(lines[3], "\th\t\t- Hour without leading zero (eg. 5am = 5)");
    EXPECT_EQ(lines[5], "\tm / mm\t\t- Minute, directly after h or hh (eg. hhmmss)");
    // The example is a mask as the run takes it: nothing of it is removed, and it gives minutes.
    std::string example = "hhmmss";
    StripInvalidNameChars(example);
    std::tm when{};
    when.tm_year = 104, when.tm_mon = 1, when.tm_mday = 3, when.tm_hour = 5, when.tm_min = 7, when.tm_sec = 9;
    EXPECT_EQ(FormatDateMask(when, example), "050709");
    EXPECT_EQ(lines[16], "\tLong Time\t- System-defined long time format.");
    EXPECT_EQ(lines[17], "\tLong Date\t- System-defined long date format.");
    EXPECT_EQ(lines[18], "");
    EXPECT_EQ(lines[20], "into the formatting textbox:     \\ / : * ? \" < > | ");
    EXPECT_EQ(text.find('\n'), text.find("\r\n") + 1); // CR LF line ends only
}

TEST_F(OptionsPage, RecursionBoxKeepsItsLoadedState)
{
    wizard.controller.SetCheckState(CheckBox::ProcessFilesSubDirs, 1);
    wizard.controller.chkProcessFilesSubDirs_Click(CheckBoxState::Clear);
    EXPECT_EQ(wizard.State().ProcessFilesSubDirs, CheckBoxState::Ticked);
}

} // namespace
} // namespace karvel::test
