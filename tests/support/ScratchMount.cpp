/*
 * Mounts scratch file systems through mount(2), or through a shell command for the ext4 image.
 * Each returns a ScratchMount whose destructor detaches the mount, and a move clears the source so
 * only one object unmounts. The user-switching helpers fork, so the lowered identity never reaches
 * the test process.
 */
#include "tests/support/ScratchMount.h"

#include <cerrno>
#include <cstdlib>
#include <grp.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

namespace karvel::test {
namespace {

[[noreturn]] void Fail(const std::string& what)
{
    // errno is read here, so this must follow the failed call directly.
    throw std::system_error(errno, std::generic_category(), what);
}

} // namespace

bool IsRoot()
{
    return ::geteuid() == 0;
}

ScratchMount ScratchMount::Tmpfs(const std::string& directory, std::int64_t bytes)
{
    // mode=0777 lets an unprivileged child write on the tmpfs.
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0777";
    if (::mount("tmpfs", directory.c_str(), "tmpfs", 0, options.c_str()) != 0)
        Fail("mount tmpfs on " + directory);
    return ScratchMount(directory);
}

ScratchMount ScratchMount::ReadOnlyBind(const std::string& directory)
{
    if (::mount(directory.c_str(), directory.c_str(), nullptr, MS_BIND, nullptr) != 0)
        Fail("bind mount " + directory);
    // The object exists before the remount, so if the remount throws, unwinding still unmounts the
    // bind.
    ScratchMount mount(directory);
    mount.RemountReadOnly();
    return mount;
}

ScratchMount ScratchMount::WholeSecondTimes(const std::string& directory, const std::string& image)
{
    const std::string make = "truncate -s 32M '" + image + "' && mkfs.ext4 -q -F -I 128 '" + image +
                             "' 2>/dev/null && mount -o loop '" + image + "' '" + directory + "'";
    if (std::system(make.c_str()) != 0)
        Fail("mount a whole-second ext4 on " + directory);
    return ScratchMount(directory);
}

ScratchMount::ScratchMount(ScratchMount&& other) noexcept : m_directory(std::move(other.m_directory))
{
    other.m_directory.clear();
}

ScratchMount::~ScratchMount()
{
    // MNT_DETACH unmounts even while files under the directory are still open.
    if (!m_directory.empty())
        ::umount2(m_directory.c_str(), MNT_DETACH);
}

void ScratchMount::RemountReadOnly()
{
    if (::mount(nullptr, m_directory.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
        Fail("remount read-only " + m_directory);
}

int RunUnprivileged(const std::function<int()>& fn)
{
    if (::geteuid() != 0)
        return fn();
    return RunAsUser(65534, fn);
}

int RunAsUser(uid_t uid, const std::function<int()>& fn)
{
    const pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        // Groups and gid go first, because once the uid drops the process may no longer change
        // them.
        if (::setgroups(0, nullptr) != 0 || ::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0)
            ::_exit(255);
        ::_exit(fn());
    }
    int status = 0;
    // 255 stands for a failed identity switch, so an fn that returns 255 also reads as -1.
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) == 255)
        return -1;
    return WEXITSTATUS(status);
}

} // namespace karvel::test
