// A settings save cut off by a power cut at each of its moments leaves the old file or the
// new one, whole.

#include "PowerCutRig.h"
#include "core/settings/IniFile.h"
#include "tests/support/TempDir.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace karvel::test;

namespace {

// One moment of a settings save to cut at. pauseAt goes into KARVEL_TEST_PAUSE_AT, and the two
// flags say which whole content passes afterwards: for settings-renamed both do, for
// settings-saved only the new one does.
struct SaveCut
{
    const char* label;
    const char* pauseAt;
    bool onXfs;
    bool oldMayStay; // before the rename is on the disk
    bool newMayStand;
};

void PrintTo(const SaveCut& c, std::ostream* out)
{
    *out << c.label;
}

class SettingsCut : public ::testing::TestWithParam<SaveCut>
{
};

// Two hundred source lines, with the destination as the only difference, so the old and new texts
// never compare equal.
std::string SettingsText(const std::string& destination)
{
    std::string text = "[Source]\n";
    for (int i = 0; i < 200; ++i)
        text += "Dir" + std::to_string(i) + "=/home/user/folder " + std::to_string(i) + "/\n";
    return text + "[Destination]\nPath=" + destination + "\n";
}

TEST_P(SettingsCut, LeavesTheOldFileOrTheNewOneWhole)
{
    const SaveCut& c = GetParam();
    if (const std::string why = PowerCutUnavailable(); !why.empty())
        GTEST_SKIP() << why;
    PowerCutRig rig;
    const std::string path = (c.onXfs ? rig.Xfs() : rig.Ext4()) + "/Karvel2.ini";
    const std::string oldText = SettingsText("/old/destination");
    const std::string newText = SettingsText("/the/new/destination");
    WriteFile(path, oldText);
    // The old file is on the disk before the save starts; without this a cut could leave neither
    // text.
    rig.SyncAll();

    Worker saver;
    saver.pid = ::fork();
    ASSERT_GE(saver.pid, 0);
    // The child sets the pause point only for itself and saves. _exit skips the parent's exit
    // handlers and test teardown, which the forked copy must not run.
    if (saver.pid == 0) {
        ::setenv("KARVEL_TEST_PAUSE_AT", c.pauseAt, 1);
        const bool saved = karvel::IniDocument::FromText(newText).Save(path);
        ::_exit(saved ? 0 : 1);
    }
    int status = 0;
    ::waitpid(saver.pid, &status, WUNTRACED);
    // A child that ends without pausing shows up here as exited, not stopped, and fails the test.
    ASSERT_TRUE(WIFSTOPPED(status)) << "the save never reached " << c.pauseAt;
    // Marked as stopped so Cut does not send a second SIGSTOP and wait for it.
    saver.stopped = true;
    rig.Cut(saver);

    const std::string now = ReadFile(path);
    const bool isOld = now == oldText;
    const bool isNew = now == newText;
    // A truncated or mixed file equals neither text, so it fails whatever the flags allow.
    EXPECT_TRUE((isOld && c.oldMayStay) || (isNew && c.newMayStand))
        << "after a cut at " << c.pauseAt << " the file holds " << now.size() << " bytes";
}

INSTANTIATE_TEST_SUITE_P(Cuts, SettingsCut,
                         ::testing::Values(SaveCut{"WrittenExt4", "settings-written", false, true, false},
                                           SaveCut{"FlushedXfs", "settings-flushed", true, true, false},
                                           SaveCut{"RenamedExt4", "settings-renamed", false, true, true},
                                           SaveCut{"RenamedXfs", "settings-renamed", true, true, true},
                                           SaveCut{"SavedXfs", "settings-saved", true, false, true}),
                         [](const auto& test) { return std::string(test.param.label); });

} // namespace
