#include "FaultFixtures.h"

#include "tests/support/TempDir.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

extern char** environ;

#ifndef KARVEL_SIEVE_PATH
#define KARVEL_SIEVE_PATH "" // the runner is not built: only the settings cases run
#endif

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

void WriteSizedFile(const std::string& path, std::int64_t bytes, unsigned seed)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        Fail("create " + path);
    std::mt19937_64 random(seed);
    std::string chunk(1 << 16, '\0');
    for (std::int64_t written = 0; written < bytes;) {
        for (std::size_t i = 0; i + 8 <= chunk.size(); i += 8) {
            const std::uint64_t value = random();
            std::memcpy(chunk.data() + i, &value, 8);
        }
        const auto part = static_cast<std::streamsize>(std::min<std::int64_t>(bytes - written, chunk.size()));
        out.write(chunk.data(), part);
        written += part;
    }
    if (!out.flush())
        Fail("write " + path);
}

void SetMode(const std::string& path, unsigned mode)
{
    if (::chmod(path.c_str(), mode) != 0)
        Fail("chmod " + path);
}

std::vector<std::string> RunnerResult::LogLines() const
{
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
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
    for (const std::string& fd : ListNames(fds)) {
        char target[4096];
        const ssize_t length = ::readlink((fds + "/" + fd).c_str(), target, sizeof target);
        if (length > 0 && std::string(target, static_cast<std::size_t>(length)) == path)
            return true;
    }
    return false;
}

RunnerResult RunSieve(const std::vector<std::string>& arguments, const RunnerOptions& options)
{
    if (std::string(KARVEL_SIEVE_PATH).empty())
        throw std::runtime_error("karvel-sieve is not built");
    std::vector<std::string> command;
    if (options.asNobody)
        command = {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--"};
    command.push_back(KARVEL_SIEVE_PATH);
    command.insert(command.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : command)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    // The output goes to files, so that a talkative runner never blocks on a full pipe.
    char outPath[] = "/tmp/karvel-sieve-out-XXXXXX";
    char errPath[] = "/tmp/karvel-sieve-err-XXXXXX";
    const int outFd = ::mkstemp(outPath);
    const int errFd = ::mkstemp(errPath);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    posix_spawn_file_actions_adddup2(&actions, errFd, 2);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(outFd);
    ::close(errFd);
    if (spawned != 0) {
        errno = spawned;
        Fail(std::string("spawn ") + argv[0]);
    }

    RunnerResult result;
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, options.killWhen ? WNOHANG : 0);
        if (done == pid)
            break;
        if (options.killWhen && options.killWhen(RunnerWatch{pid, outPath})) {
            ::kill(pid, SIGKILL);
            result.killed = true;
            ::waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // The kill may come after the runner had finished: then it simply exited.
    result.killed = WIFSIGNALED(status);
    if (WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    result.out = ReadAll(outPath);
    result.err = ReadAll(errPath);
    ::unlink(outPath);
    ::unlink(errPath);
    return result;
}

std::vector<std::string> SieveArguments(const std::vector<std::string>& sources, const std::string& destination,
                                        bool move, const std::vector<std::string>& extra)
{
    std::vector<std::string> arguments;
    for (const std::string& source : sources) {
        arguments.push_back("--source");
        arguments.push_back(source);
    }
    arguments.push_back("--destination");
    arguments.push_back(destination);
    if (move) {
        arguments.push_back("--move");
        arguments.push_back("--yes");
    }
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return arguments;
}

std::int64_t BytesUsed(const std::string& path)
{
    struct statvfs fs;
    if (::statvfs(path.c_str(), &fs) != 0)
        Fail("statvfs " + path);
    return static_cast<std::int64_t>(fs.f_blocks - fs.f_bfree) * static_cast<std::int64_t>(fs.f_frsize);
}

void ExpectTruthfulReport(const std::vector<std::string>& notTakenIn, const RunnerResult& result)
{
    ASSERT_FALSE(result.killed);
    if (notTakenIn.empty()) {
        EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
        EXPECT_TRUE(result.ErrorLines().empty()) << result.out;
        return;
    }
    EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
    for (const std::string& name : notTakenIn) {
        // The line that names the item (a name may hold a line break of its own).
        bool named = false;
        for (std::size_t at = result.out.find(name); at != std::string::npos && !named;
             at = result.out.find(name, at + 1)) {
            const std::size_t newline = at == 0 ? std::string::npos : result.out.rfind('\n', at - 1);
            const std::size_t lineStart = newline == std::string::npos ? 0 : newline + 1;
            const std::string before = result.out.substr(lineStart, at - lineStart);
            named = before.find("Error") != std::string::npos;
        }
        EXPECT_TRUE(named) << "no error line names " << name << "\n" << result.out;
    }
}

} // namespace karvel::test
