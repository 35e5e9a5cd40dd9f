/*
 * Builds an ext4 and an XFS image in a fresh temporary directory and loop-mounts them. m_images
 * and m_mounts are parallel, with ext4 at index 0 and XFS at 1. Workers are spawned with their
 * output in files under that directory, outside both mounts, so a cut leaves the output readable.
 * Cut stops the worker, shuts both file systems down with xfs_io, kills the worker, then unmounts
 * and mounts both again so their journals replay. Every failure of the rig itself throws
 * std::runtime_error through Fail.
 */
#include "PowerCutRig.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace karvel::test {

namespace {

[[noreturn]] void Fail(const std::string& what)
{
    throw std::runtime_error(what);
}

// Runs a tool to its end, its output thrown away; its exit status.
int Tool(std::vector<std::string> command)
{
    std::vector<char*> argv;
    for (std::string& word : command)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Looks only in these four directories, not on PATH.
bool HasTool(const std::string& name)
{
    for (const char* dir : {"/usr/sbin/", "/sbin/", "/usr/bin/", "/bin/"})
        if (::access((std::string(dir) + name).c_str(), X_OK) == 0)
            return true;
    return false;
}

std::string MakeRoot()
{
    char pattern[] = "/tmp/karvel-powercut-XXXXXX";
    if (!::mkdtemp(pattern))
        Fail("mkdtemp");
    return pattern;
}

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A stop marks the worker as held still. Any end marks it exited; a death by signal leaves
// exitCode at -1.
void Settle(Worker& worker, int status)
{
    if (WIFSTOPPED(status)) {
        worker.stopped = true;
        return;
    }
    worker.exited = true;
    worker.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

// The checks run in order and the first one that fails gives the reason; an empty string means
// every check passed.
std::string PowerCutUnavailable()
{
    if (::geteuid() != 0)
        return "needs root to mount file system images; run the suite as root, as CI does";
    if (::access("/dev/loop-control", F_OK) != 0)
        return "needs loop devices (/dev/loop-control is missing)";
    for (const char* tool : {"mkfs.ext4", "mkfs.xfs", "xfs_io"})
        if (!HasTool(tool))
            return std::string("needs ") + tool + " (scripts/install-deps.sh installs e2fsprogs and xfsprogs)";
    return {};
}

PowerCutRig::PowerCutRig() : m_root(MakeRoot())
{
    // Sparse images: small, and the smallest XFS that mkfs.xfs makes.
    const std::vector<std::pair<std::string, std::string>> kinds = {{"ext4", "64M"}, {"xfs", "300M"}};
    // The order of kinds fixes the indexes that Ext4() and Xfs() read.
    for (const auto& [type, size] : kinds) {
        const std::string image = m_root + "/" + type + ".img";
        const std::string mount = m_root + "/" + type;
        if (Tool({"truncate", "-s", size, image}) != 0 || ::mkdir(mount.c_str(), 0755) != 0)
            Fail("cannot make " + image);
        const int made = type == "xfs" ? Tool({"mkfs.xfs", "-q", "-f", image}) : Tool({"mkfs.ext4", "-q", "-F", image});
        if (made != 0)
            Fail("mkfs of " + image + " failed");
        m_images.push_back(image);
        m_mounts.push_back(mount);
    }
    MountAll();
}

// MNT_DETACH detaches a mount even while it is busy, so the directory and its images can then be
// removed; failures here are ignored.
PowerCutRig::~PowerCutRig()
{
    for (const std::string& mount : m_mounts)
        ::umount2(mount.c_str(), MNT_DETACH);
    Tool({"rm", "-rf", m_root});
}

void PowerCutRig::MountAll()
{
    for (std::size_t i = 0; i < m_images.size(); ++i)
        if (Tool({"mount", "-o", "loop", m_images[i], m_mounts[i]}) != 0)
            Fail("cannot mount " + m_images[i]);
}

void PowerCutRig::UnmountAll()
{
    for (const std::string& mount : m_mounts) {
        // A process just killed may still be letting go of its files.
        int tries = 0;
        // Only EBUSY is retried: 100 tries at 20 ms, about two seconds. Any other error throws at
        // once.
        while (::umount(mount.c_str()) != 0) {
            if (errno != EBUSY || ++tries > 100)
                Fail("cannot unmount " + mount);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
}

void PowerCutRig::SyncAll() const
{
    for (const std::string& mount : m_mounts) {
        // syncfs flushes the whole file system that holds fd, so opening the mount point covers
        // everything on it.
        const int fd = ::open(mount.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0 || ::syncfs(fd) != 0)
            Fail("syncfs " + mount);
        ::close(fd);
    }
}

Worker PowerCutRig::StartRunner(const std::vector<std::string>& arguments, const std::string& pauseAt) const
{
    std::vector<std::string> command{KARVEL_SIEVE_PATH};
    command.insert(command.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : command)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<std::string> environment;
    // Any inherited KARVEL_TEST_PAUSE_AT is dropped, so a run with an empty pauseAt is never
    // paused by the test's own environment.
    for (char** entry = environ; *entry; ++entry)
        if (std::string(*entry).rfind("KARVEL_TEST_PAUSE_AT=", 0) != 0)
            environment.push_back(*entry);
    if (!pauseAt.empty())
        environment.push_back("KARVEL_TEST_PAUSE_AT=" + pauseAt);
    std::vector<char*> envp;
    for (std::string& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    Worker worker;
    // The output files sit directly under m_root, which is not inside either mount, so the
    // shutdown in Cut does not touch them.
    worker.outPath = m_root + "/runner-" + std::to_string(std::rand()) + ".out";
    worker.errPath = worker.outPath + ".err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, worker.outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, worker.errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // posix_spawn does no PATH lookup, so KARVEL_SIEVE_PATH must be a path to the binary.
    const int spawned = ::posix_spawn(&worker.pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        Fail("cannot start " + command[0]);
    if (!pauseAt.empty()) {
        int status = 0;
        ::waitpid(worker.pid, &status, WUNTRACED);
        Settle(worker, status);
    }
    return worker;
}

void PowerCutRig::Finish(Worker& worker)
{
    if (worker.exited)
        return;
    if (worker.stopped)
        ::kill(worker.pid, SIGCONT);
    int status = 0;
    ::waitpid(worker.pid, &status, 0);
    Settle(worker, status);
}

void PowerCutRig::Cut(Worker& worker)
{
    // The worker is frozen first, so it writes nothing between the two shutdowns that follow.
    if (!worker.exited && !worker.stopped) {
        ::kill(worker.pid, SIGSTOP);
        int status = 0;
        ::waitpid(worker.pid, &status, WUNTRACED);
        Settle(worker, status);
    }
    // Both at once, as far as the worker can tell: it is held still meanwhile.
    for (const std::string& mount : m_mounts)
        if (Tool({"xfs_io", "-x", "-c", "shutdown", mount}) != 0)
            Fail("xfs_io shutdown of " + mount + " failed");
    // SIGKILL ends a stopped process too. The status is reaped but not settled, so exited stays
    // false.
    if (!worker.exited) {
        ::kill(worker.pid, SIGKILL);
        int status = 0;
        ::waitpid(worker.pid, &status, 0);
    }
    UnmountAll();
    MountAll();
}

// All of standard output comes first, then all of standard error; the two are not interleaved.
std::string OutputOf(const Worker& worker)
{
    return ReadAll(worker.outPath) + ReadAll(worker.errPath);
}

} // namespace karvel::test
