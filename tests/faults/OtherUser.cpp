/*
 * Helpers that let a test running as root stand in for another user and race the runner. AsUser,
 * GiveTo and CanRead act for or on a bare uid, and ScopedVariable sets one environment variable
 * and restores its earlier state when it goes. RunnerHome builds on ScopedVariable to point HOME
 * and the two XDG variables at folders owned by a uid. RunRaced sets KARVEL_TEST_PAUSE_AT for a
 * single RunSieve call. It polls the runner until /proc shows it stopped, runs act once, then
 * sends SIGCONT.
 */
#include "OtherUser.h"

#include "tests/support/ScratchMount.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

namespace karvel::test {
namespace {

// The runner stopped itself ("T" in its /proc stat line).
bool Stopped(int pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The command name in parentheses may itself hold ')', so the last one is taken, and the state
    // letter follows two characters on. In "42 (karvel) T", close is 10 and line[12] is 'T'. An
    // empty line, where the process is gone, gives npos and false.
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'T';
}

} // namespace

int AsUser(uid_t uid, const std::function<int()>& fn)
{
    return RunAsUser(uid, fn);
}

void GiveTo(const std::string& path, uid_t uid)
{
    // lchown changes a link itself, never its target.
    if (::lchown(path.c_str(), uid, uid) != 0)
        throw std::system_error(errno, std::generic_category(), "lchown " + path);
}

bool CanRead(uid_t uid, const std::string& path)
{
    return AsUser(uid, [&] {
               // With O_NOFOLLOW a link at path fails to open and counts as unreadable; the
               // child's result, 0 or 1, carries the answer.
               const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW);
               return fd >= 0 ? 0 : 1;
           }) == 0;
}

ScopedVariable::ScopedVariable(const char* name, const std::string& value) : m_name(name)
{
    // m_old stays empty when the variable was unset, so the destructor unsets it instead of
    // setting it to "".
    if (const char* old = std::getenv(name))
        m_old = old;
    ::setenv(name, value.c_str(), 1);
}

ScopedVariable::~ScopedVariable()
{
    if (m_old)
        ::setenv(m_name, m_old->c_str(), 1);
    else
        ::unsetenv(m_name);
}

RunnerHome::RunnerHome(uid_t uid)
{
    ::chmod(m_dir.Path().c_str(), 0755);
    for (const char* name : {"home", "state", "data"}) {
        MakeDirectory(m_dir / name);
        ::chmod((m_dir / name).c_str(), 0700);
        GiveTo(m_dir / name, uid);
    }
}

RunnerResult RunRaced(const std::vector<std::string>& arguments, RunnerOptions options, const std::string& point,
                      const std::function<void(int pid)>& act, bool& raced)
{
    raced = false;
    const ScopedVariable pause("KARVEL_TEST_PAUSE_AT", point);
    // killWhen always returns false, so it never kills and serves only as a polling hook. raced
    // makes act run once even if the runner stops again.
    options.killWhen = [&](const RunnerWatch& watch) {
        if (!raced && Stopped(watch.pid)) {
            raced = true;
            act(watch.pid);
            ::kill(watch.pid, SIGCONT);
        }
        return false;
    };
    return RunSieve(arguments, options);
}

} // namespace karvel::test
