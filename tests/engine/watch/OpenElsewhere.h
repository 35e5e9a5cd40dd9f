/*
 * Forks a child that opens the path with the given flags and sits in pause holding it, until Stop
 * kills and reaps it. The constructor blocks on a pipe for the child's one-byte report, so the
 * file is already held when construction returns.
 */
#pragma once

// Another process holding a file open (for writing, say) until it is stopped.

#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace karvel::test {

class OpenElsewhere final
{
public:
    OpenElsewhere(const std::string& path, int flags)
    {
        int ready[2];
        EXPECT_EQ(::pipe(ready), 0);
        m_pid = ::fork();
        if (m_pid == 0) {
            const int fd = ::open(path.c_str(), flags);
            const char state = fd >= 0 ? 'y' : 'n';
            if (::write(ready[1], &state, 1) == 1)
                ::pause();
            ::_exit(0);
        }
        ::close(ready[1]);
        char state = 0;
        EXPECT_EQ(::read(ready[0], &state, 1), 1);
        // A 'y' means the child's open succeeded; on 'n' the child still pauses, and Stop still
        // ends it.
        EXPECT_EQ(state, 'y');
        ::close(ready[0]);
    }
    ~OpenElsewhere() { Stop(); }
    OpenElsewhere(const OpenElsewhere&) = delete;
    OpenElsewhere& operator=(const OpenElsewhere&) = delete;

    void Stop()
    {
        // Stop can run twice, by hand then from the destructor; m_pid of -1 makes the second a
        // no-op.
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
};

} // namespace karvel::test
