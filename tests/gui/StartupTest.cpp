// The window program started where no display can be reached.

#include "tests/support/TempDir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace karvel::test {
namespace {

// Runs the program once with no display variable and once with DISPLAY naming an absent server.
// Each time it expects exit status 1 and exactly one line on stderr.
TEST(Startup, WithoutADisplaySaysSoInOneLineAndExitsOne)
{
    TempDir tmp;
    const std::string errPath = tmp / "err";
    // No display at all, and one that names a server that is not there.
    for (const std::vector<std::string>& environment :
         {std::vector<std::string>{"PATH=/usr/bin:/bin", "HOME=" + tmp.Path()},
          std::vector<std::string>{"PATH=/usr/bin:/bin", "HOME=" + tmp.Path(), "DISPLAY=:97"}}) {
        SCOPED_TRACE(environment.back());
        // posix_spawn takes a null-terminated array of NAME=value pointers, valid here while
        // environment lives.
        std::vector<char*> envp;
        for (const auto& variable : environment)
            envp.push_back(const_cast<char*>(variable.c_str()));
        envp.push_back(nullptr);
        char* argv[] = {const_cast<char*>(KARVEL_PATH), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Descriptor 2 is opened onto errPath with truncation, so the file holds only this run's
        // stderr.
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv, envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        ::waitpid(pid, &status, 0);

        // The exit code means something only after a normal exit, so an end by signal is reported
        // first.
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_EQ(ReadFile(errPath), "karvel: needs a graphical display (DISPLAY or WAYLAND_DISPLAY); "
                                     "karvel-sieve runs without one.\n");
    }
}

} // namespace
} // namespace karvel::test
