#include "tests/support/ScratchMount.h"

#include <cerrno>
#include <cstring>
#include <grp.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace karvel::test {

ScratchMount::ScratchMount(const std::string& directory, const std::string& options) : m_directory(directory)
{
    if (::geteuid() != 0) {
        m_error = "mounting a scratch tmpfs needs root";
        return;
    }
    const unsigned long flags = options == "ro" ? MS_RDONLY : 0;
    const char* data = options == "ro" ? "size=64k" : options.c_str();
    if (::mount("tmpfs", directory.c_str(), "tmpfs", flags, data) != 0)
        m_error = std::string("mount tmpfs: ") + std::strerror(errno);
}

ScratchMount::~ScratchMount()
{
    if (Ok())
        ::umount2(m_directory.c_str(), MNT_DETACH);
}

int RunUnprivileged(const std::function<int()>& fn)
{
    if (::geteuid() != 0)
        return fn();
    const pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(255);
        ::_exit(fn());
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) == 255)
        return -1;
    return WEXITSTATUS(status);
}

} // namespace karvel::test
