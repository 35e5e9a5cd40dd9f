/*
 * Runs the karvel-sieve binary as a child through posix_spawn, in two ways. RunSieve can put
 * setpriv and prlimit in front of it and sends its output and errors to temporary files. It then
 * waits, polling killWhen if one is given, and returns the log, status and peak memory. PipedSieve
 * keeps the log on a pipe that the test reads a piece at a time, and learns the child's state from
 * /proc.
 */
#include "tests/support/SieveProcess.h"

#include "tests/support/TempDir.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace karvel::test {
namespace {

[[noreturn]] void Fail(const std::string& what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

std::vector<std::string> RunnerResult::LogLines() const
{
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Only a stamp of that shape is cut: "[12:00:01] Copied a.jpg" gives "Copied a.jpg", and
        // other lines stay whole.
        if (line.size() >= 11 && line[0] == '[' && line[9] == ']' && line[10] == ' ')
            line.erase(0, 11);
        lines.push_back(line);
    }
    return lines;
}

bool RunnerResult::LogHas(const std::string& line) const
{
    for (const std::string& logged : LogLines())
        if (logged == line)
            return true;
    return false;
}

std::vector<std::string> RunnerResult::ErrorLines() const
{
    std::vector<std::string> errors;
    for (const std::string& line : LogLines())
        if (line.find("Error") != std::string::npos || line.find("ERROR") != std::string::npos)
            errors.push_back(line);
    return errors;
}

bool RunnerWatch::LogHas(const std::string& text) const
{
    return ReadAll(logPath).find(text) != std::string::npos;
}

bool RunnerWatch::HoldsOpen(const std::string& path) const
{
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    // Once the process is gone its fd directory cannot be opened, ListNames gives no names, and
    // the answer is false.
    for (const std::string& fd : ListNames(fds)) {
        char target[4096];
        // readlink writes no terminating NUL, so the length bounds the name. The target must equal
        // path exactly as the kernel reports it.
        const ssize_t length = ::readlink((fds + "/" + fd).c_str(), target, sizeof target);
        if (length > 0 && std::string(target, static_cast<std::size_t>(length)) == path)
            return true;
    }
    return false;
}

RunnerResult RunSieve(const std::vector<std::string>& arguments, const RunnerOptions& options)
{
    std::vector<std::string> command;
    if (options.asNobody)
        command = {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--"};
    // This replaces the command, so asUid wins over asNobody.
    if (options.asUid >= 0) {
        const int gid = options.asGid >= 0 ? options.asGid : options.asUid;
        command = {"/usr/bin/setpriv", "--reuid=" + std::to_string(options.asUid), "--regid=" + std::to_string(gid),
                   "--clear-groups", "--"};
    }
    if (options.openFiles > 0) { // prlimit runs the runner in its own place: the same process
        const std::string limit = std::to_string(options.openFiles);
        // Added after setpriv, so the command reads setpriv, then prlimit, then the runner.
        command.insert(command.end(), {"/usr/bin/prlimit", "--nofile=" + limit + ":" + limit, "--"});
    }
    command.push_back(KARVEL_SIEVE_PATH);
    command.insert(command.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // argv points into the strings of command, so command must outlive the spawn.
    for (std::string& word : command)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    // The output goes to files, so that a talkative runner never blocks on a full pipe.
    char outPath[] = "/tmp/karvel-sieve-out-XXXXXX";
    char errPath[] = "/tmp/karvel-sieve-err-XXXXXX";
    // Close-on-exec: the runner gets them as 1 and 2 only, never under another number.
    const int outFd = ::mkostemp(outPath, O_CLOEXEC);
    const int errFd = ::mkostemp(errPath, O_CLOEXEC);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input is /dev/null, so a runner that reads it gets end of file at once.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (options.outputClosed)
        posix_spawn_file_actions_addclose(&actions, 1);
    else
        posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    posix_spawn_file_actions_adddup2(&actions, errFd, 2);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(outFd);
    ::close(errFd);
    if (spawned != 0) {
        // posix_spawn returns its error instead of setting errno, so it is copied for Fail; the
        // output files stay reachable by their paths.
        errno = spawned;
        Fail(std::string("spawn ") + argv[0]);
    }

    RunnerResult result;
    int status = 0;
    struct rusage usage
    {
    };
    for (;;) {
        // Without a watcher, wait4 blocks and the loop runs once. With one, WNOHANG returns 0
        // while the runner works, and the watcher is asked again every 200 microseconds.
        const pid_t done = ::wait4(pid, &status, options.killWhen ? WNOHANG : 0, &usage);
        if (done == pid)
            break;
        // The watcher's log is the standard output file, read while the runner is still writing
        // it.
        if (options.killWhen && options.killWhen(RunnerWatch{pid, outPath})) {
            ::kill(pid, SIGKILL);
            result.killed = true;
            ::wait4(pid, &status, 0, &usage);
            break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // The kill may come after the runner had finished: then it simply exited.
    result.killed = WIFSIGNALED(status);
    result.peakKiB = usage.ru_maxrss;
    // exitCode stays -1 when a signal ended the runner; ru_maxrss above counts kilobytes on Linux.
    if (WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    result.out = ReadAll(outPath);
    result.err = ReadAll(errPath);
    ::unlink(outPath);
    ::unlink(errPath);
    return result;
}

PipedSieve::PipedSieve(const std::vector<std::string>& arguments, const std::string& errPath)
{
    std::vector<std::string> all{KARVEL_SIEVE_PATH};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& argument : all)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    int fds[2];
    // O_CLOEXEC keeps both ends out of the child. The dup2 copy on 1 does not carry the flag, so
    // the child holds only that copy.
    if (::pipe2(fds, O_CLOEXEC) != 0)
        Fail("pipe");
    m_read = fds[0];
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    // A failed spawn leaves m_pid at -1: Running is then false and the destructor kills nothing.
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0)
        m_pid = pid;
    // The parent's write end is closed next, so reads see end of file once the child's copy is
    // gone.
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
}

PipedSieve::~PipedSieve()
{
    // Finish sets m_pid to -1, so only a runner that is not finished is killed and reaped here.
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    ::close(m_read);
}

bool PipedSieve::Running() const
{
    // waitpid returns 0 while the child lives; once it has exited, this call reaps it.
    return m_pid > 0 && ::waitpid(m_pid, nullptr, WNOHANG) == 0;
}

void PipedSieve::CloseOutput()
{
    ::close(m_read);
    m_read = -1;
}

void PipedSieve::Signal(int signal) const
{
    ::kill(m_pid, signal);
}

int PipedSieve::BytesWaiting() const
{
    // FIONREAD fills in how many bytes sit unread in the pipe.
    int bytes = 0;
    ::ioctl(m_read, FIONREAD, &bytes);
    return bytes;
}

bool PipedSieve::ReadUntil(const std::string& text)
{
    char buffer[4096];
    // Searches everything read so far, so text that came with an earlier read counts too. read
    // blocks until data arrives or the pipe ends.
    while (m_out.find(text) == std::string::npos) {
        const ssize_t got = ::read(m_read, buffer, sizeof buffer);
        if (got <= 0)
            return false;
        m_out.append(buffer, static_cast<std::size_t>(got));
    }
    return true;
}

void PipedSieve::ReadFor(int ms)
{
    char buffer[65536];
    pollfd wait{m_read, POLLIN, 0};
    // One poll and at most one read of 64 KiB, and arriving data ends the wait early, so ms is
    // only the longest wait.
    if (::poll(&wait, 1, ms) <= 0)
        return;
    const ssize_t got = ::read(m_read, buffer, sizeof buffer);
    if (got > 0)
        m_out.append(buffer, static_cast<std::size_t>(got));
}

bool PipedSieve::WaitFor(const std::function<bool()>& done, int seconds)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    // done is checked before each read of up to 50 ms, so the pipe keeps draining while the test
    // waits.
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        ReadFor(50);
    }
    return true;
}

bool PipedSieve::Paused() const
{
    std::ifstream stat("/proc/" + std::to_string(m_pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The state follows the command name in parentheses. rfind takes the last ")" because the name
    // may hold one itself: in "1234 (karvel-sieve) T ..." the T sits two places after it.
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'T';
}

int PipedSieve::Finish()
{
    // Reads until a NUL byte arrives or the pipe ends; for a log with no NUL bytes, this drains
    // the pipe to its end.
    ReadUntil(std::string(1, '\0'));
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    // Marks the child as reaped, so the destructor leaves it alone.
    m_pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace karvel::test
