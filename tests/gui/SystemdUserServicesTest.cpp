// The window's service manager: systemctl --user run as a real program (a stand-in script
// found on the PATH), its arguments passed as they are, its failures told in its own words.

#include "gui/system/SystemdUserServices.h"

#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace karvel {
namespace {

// Puts a directory holding a shell script named systemctl on PATH and points CALLS at a file it
// appends to. Each run of systemctl is then recorded, and its exit status and stderr are chosen
// per case.
class SystemdUserServicesTest : public testing::Test
{
protected:
    void SetUp() override
    {
        test::MakeDirectory(m_tmp / "bin");
        // Records each call's arguments, one line each, says $SAY on stderr and exits $CODE.
        test::WriteFile(m_tmp / "bin/systemctl", "#!/bin/sh\n"
                                                 "printf '%s|' \"$@\" >>\"$CALLS\"\n"
                                                 "echo >>\"$CALLS\"\n"
                                                 "[ -z \"$SAY\" ] || echo \"$SAY\" >&2\n"
                                                 "exit \"${CODE:-0}\"\n");
        ::chmod((m_tmp / "bin/systemctl").c_str(), 0755);
    }

    // A missing calls file reads as "", meaning systemctl never ran.
    std::string Calls() const { return test::Exists(m_tmp / "calls") ? test::ReadFile(m_tmp / "calls") : ""; }

    test::TempDir m_tmp;
    // Members are built in declaration order, so m_tmp exists before these take its paths.
    test::ScopedEnvironment m_path{"PATH", (m_tmp / "bin").c_str()};
    test::ScopedEnvironment m_calls{"CALLS", (m_tmp / "calls").c_str()};
};

TEST_F(SystemdUserServicesTest, EachCallIsOneArgumentVectorAndAFailureSaysWhy)
{
    // The script prints this on stderr in the failing case, and the outcome must carry it back
    // word for word.
    const std::string bus = "Failed to connect to bus: No medium found";
    const struct
    {
        const char* name;
        const char* code;
        const char* say;
        bool start;
        // One line per call, each argument followed by "|": success gives enable then restart,
        // while a failed enable stops before the restart.
        std::string calls;
        ServiceOutcome outcome;
    } cases[] = {
        {"enabled, then restarted to take the job as written",
         "0",
         "",
         true,
         "--user|enable|karvel-watch.service|\n--user|restart|karvel-watch.service|\n",
         {true, ""}},
        {"stopped and disabled", "0", "", false, "--user|disable|--now|karvel-watch.service|\n", {true, ""}},
        {"no session bus: nothing restarted",
         "1",
         bus.c_str(),
         true,
         "--user|enable|karvel-watch.service|\n",
         {false, bus}},
        {"a failure without words",
         "4",
         "",
         false,
         "--user|disable|--now|karvel-watch.service|\n",
         {false, "systemctl failed with status 4"}},
    };
    // One services object serves every case; removing the calls file each time makes Calls show
    // only this case's runs.
    SystemdUserServices services;
    for (const auto& c : cases) {
        ::unlink((m_tmp / "calls").c_str());
        // CODE and SAY are read by the script as its exit status and stderr text.
        const test::ScopedEnvironment code("CODE", c.code);
        const test::ScopedEnvironment say("SAY", c.say);
        const ServiceOutcome outcome =
            c.start ? services.EnableAndStart(kWatchUnit) : services.StopAndDisable(kWatchUnit);
        EXPECT_EQ(outcome.done, c.outcome.done) << c.name;
        EXPECT_EQ(outcome.error, c.outcome.error) << c.name;
        EXPECT_EQ(Calls(), c.calls) << c.name;
    }

    // No shell stands between: a name with blanks and a ";" is one argument and runs nothing.
    const test::ScopedEnvironment code("CODE", "0");
    ::unlink((m_tmp / "calls").c_str());
    // Through a shell, ";touch" would create the file ran; its absence and the single recorded
    // argument show the name passed untouched.
    EXPECT_TRUE(services.StopAndDisable("a b;touch " + (m_tmp / "ran")).done);
    EXPECT_EQ(Calls(), "--user|disable|--now|a b;touch " + (m_tmp / "ran") + "|\n");
    EXPECT_FALSE(test::Exists(m_tmp / "ran"));
}

TEST_F(SystemdUserServicesTest, NoSystemctlOnThePathIsAnAnswerToo)
{
    // PATH names a directory that is never created, so no systemctl can be found.
    const test::ScopedEnvironment path("PATH", (m_tmp / "empty").c_str());
    const ServiceOutcome outcome = SystemdUserServices().EnableAndStart(kWatchUnit);
    EXPECT_FALSE(outcome.done);
    // rfind at position 0 is a starts-with test for "systemctl: ".
    EXPECT_EQ(outcome.error.rfind("systemctl: ", 0), 0u) << outcome.error;
    EXPECT_EQ(Calls(), "");
}

} // namespace
} // namespace karvel
