// The options page's keep-sorting box: kept in the settings, and on the last page's Finish the
// job written for the user's watch and the watch started or stopped through the service
// manager, with a box that says what to run where the manager does not do it.

#include "core/settings/Globals.h"
#include "core/wizard/SettingsJob.h"
#include "tests/support/IniValues.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDir.h"
#include "tests/support/WizardStandIns.h"

#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>

namespace karvel::test {
namespace {

constexpr const char* kStart = "EnableAndStart karvel-watch.service";
constexpr const char* kStop = "StopAndDisable karvel-watch.service";

class KeepSorting : public testing::Test
{
protected:
    void SetUp() override
    {
        MakeDirectory(tmp / "source");
        for (const char* name : {"apple.txt", "banana.txt"})
            WriteFile(tmp / "source/" + name, name);
        MakeDirectory(tmp / "dest");
    }

    // A window loaded from the settings beside it, the box as the file keeps it.
    std::unique_ptr<WizardHarness> Window(const char* keptState = nullptr)
    {
        if (keptState != nullptr)
            WriteIniValue("Options", "Keep Sorting", keptState, Settings());
        auto window = std::make_unique<WizardHarness>();
        window->Load(tmp.Path());
        std::string source = tmp / "source";
        window->controller.AddSourceDirectory(source);
        window->controller.txtDestination_Change(tmp / "dest/");
        return window;
    }

    // Start, the run to its end (or stopped after its first item), then Finish.
    static void RunAndFinish(WizardHarness& window, bool stop = false)
    {
        if (stop)
            window.runView.onPump = [&] {
                if (window.runView.pumps == 1)
                    window.controller.cmdNext_Click();
            };
        window.controller.cmdNext_Click();
        window.controller.cmdNext_Click();
        ASSERT_EQ(window.State().Step, stop ? WizardStep::Aborted : WizardStep::Finished);
        window.clock.now += 500;
        window.controller.cmdNext_Click();
        ASSERT_TRUE(window.view.closed);
    }

    std::string Settings() const { return tmp / "Karvel2.ini"; }
    std::string WatchJob() const { return tmp / "config/karvel/watch.ini"; }

    TempDir tmp;
    ScopedEnvironment config{"XDG_CONFIG_HOME", (tmp / "config").c_str()};
};

TEST_F(KeepSorting, TheBoxIsKeptInTheSettings)
{
    const struct
    {
        CheckBoxState state;
        const char* kept;
    } cases[] = {{CheckBoxState::Ticked, "1"}, {CheckBoxState::Clear, "0"}};
    EXPECT_EQ(Window()->State().KeepSorting, CheckBoxState::Clear); // a file without the key
    for (const auto& c : cases) {
        auto window = Window();
        window->controller.chkKeepSorting_Click(c.state);
        window->controller.SaveSettings();
        EXPECT_EQ(ReadIniValue("Options", "Keep Sorting", "", Settings()), c.kept);
        EXPECT_EQ(Window()->State().KeepSorting, c.state) << c.kept;
    }
}

TEST_F(KeepSorting, FinishTickedWritesTheJobThenStartsTheWatch)
{
    EXPECT_EQ(WatchJobPath(), WatchJob()); // where the unit reads it
    auto window = Window();
    window->controller.optMode_Click(static_cast<int>(TransferMode::Move));
    window->controller.optNameClash_Click(static_cast<int>(NameClash::KeepBoth));
    window->controller.chkKeepSorting_Click(CheckBoxState::Ticked);
    const SieveJob shown = window->controller.ReadSieveJob();
    RunAndFinish(*window);

    EXPECT_EQ(window->services.calls, std::vector<std::string>{kStart});
    ASSERT_TRUE(Exists(WatchJob()));
    EXPECT_EQ(ReadFile(WatchJob()), ReadFile(Settings()));
    struct stat info
    {
    };
    ASSERT_EQ(::stat(WatchJob().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u); // it names the user's folders
    EXPECT_EQ(ListNames(tmp / "config/karvel"), std::vector<std::string>{"watch.ini"});

    // The runner reads from it the job the window showed.
    ScriptedMessages none;
    const SieveJob watched = ReadSieveJobFromSettings(WatchJob(), none);
    EXPECT_EQ(watched.Sources, shown.Sources);
    EXPECT_EQ(watched.Destination, shown.Destination);
    EXPECT_TRUE(watched.MoveItems);
    EXPECT_EQ(watched.OnClash, NameClash::KeepBoth);
    EXPECT_TRUE(none.shown.empty());

    // A copy: the window's later edits stay out of the watch until its next Finish.
    const std::string job = ReadFile(WatchJob());
    auto later = Window();
    later->controller.txtDestination_Change(tmp / "elsewhere/");
    later->controller.SaveSettings();
    EXPECT_EQ(ReadFile(WatchJob()), job);
}

TEST_F(KeepSorting, WhatFinishAsksOfTheServiceManager)
{
    const struct
    {
        const char* name;
        const char* kept; // the box as loaded
        CheckBoxState box;
        bool stopped; // the run was stopped
        std::vector<std::string> calls;
    } cases[] = {
        {"ticked", "0", CheckBoxState::Ticked, false, {kStart}},
        {"ticked again: the new job", "1", CheckBoxState::Ticked, false, {kStart}},
        {"ticked, run stopped", "0", CheckBoxState::Ticked, true, {}},
        {"cleared after it was on", "1", CheckBoxState::Clear, false, {kStop}},
        {"cleared after it was on, run stopped", "1", CheckBoxState::Clear, true, {kStop}},
        {"never on", "0", CheckBoxState::Clear, false, {}},
    };
    for (const auto& c : cases) {
        auto window = Window(c.kept);
        window->controller.chkKeepSorting_Click(c.box);
        RunAndFinish(*window, c.stopped);
        EXPECT_EQ(window->services.calls, c.calls) << c.name;
        EXPECT_TRUE(window->messages.shown.empty()) << c.name;
        EXPECT_EQ(ReadIniValue("Options", "Keep Sorting", "", Settings()), c.box == CheckBoxState::Ticked ? "1" : "0");
    }
}

TEST_F(KeepSorting, AServiceManagerThatDoesNotAnswerGetsTheCommandsToRun)
{
    const std::string error = "Failed to connect to bus: No medium found";
    const struct
    {
        const char* kept;
        CheckBoxState box;
        MessageId shownBox;
        std::vector<std::string> commands;
    } cases[] = {
        {"0",
         CheckBoxState::Ticked,
         MessageId::WarnWatchNotStarted,
         {"systemctl --user enable --now karvel-watch.service", "karvel-sieve --watch --yes --settings " + WatchJob()}},
        {"1",
         CheckBoxState::Clear,
         MessageId::WarnWatchNotStopped,
         {"systemctl --user disable --now karvel-watch.service"}},
    };
    for (const auto& c : cases) {
        auto window = Window(c.kept);
        window->services.answer = {false, error};
        window->controller.chkKeepSorting_Click(c.box);
        RunAndFinish(*window);
        ASSERT_EQ(window->messages.shown, std::vector<MessageId>{c.shownBox});
        const std::string& text = window->messages.texts.front();
        EXPECT_NE(text.find(error), std::string::npos) << text;
        for (const std::string& command : c.commands) {
            // A whole line of its own, to copy as it stands.
            const std::size_t at = text.find("\t" + command);
            ASSERT_NE(at, std::string::npos) << command << " in " << text;
            const std::size_t end = at + 1 + command.size();
            EXPECT_TRUE(end == text.size() || text.compare(end, 2, "\r\n") == 0) << text;
        }
    }
}

TEST_F(KeepSorting, AJobThatCannotBeWrittenStartsNoWatch)
{
    // The watch's folder is taken by a file: watch.ini cannot be made.
    MakeDirectory(tmp / "config");
    WriteFile(tmp / "config/karvel", "not a folder");
    auto window = Window();
    window->controller.chkKeepSorting_Click(CheckBoxState::Ticked);
    RunAndFinish(*window);
    EXPECT_TRUE(window->services.calls.empty());
    ASSERT_EQ(window->messages.shown, std::vector<MessageId>{MessageId::WarnWatchNotStarted});
    EXPECT_NE(window->messages.texts.front().find(WatchJob() + ": Not a directory"), std::string::npos)
        << window->messages.texts.front();
    EXPECT_EQ(ReadFile(tmp / "config/karvel"), "not a folder");
}

} // namespace
} // namespace karvel::test
