#pragma once

// Another person on the machine, played by the test running as root: a uid with no account,
// acting in a child process, and a runner held still at a named moment while that person acts.

#include "tests/support/SieveProcess.h"
#include "tests/support/TempDir.h"

#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace karvel::test {

inline constexpr uid_t kAttackerUid = 12345;
inline constexpr uid_t kVictimUid = 23456;

// Runs fn in a child process as uid (the same number as its group, no other groups); fn's
// result, or -1 when the child could not become that user or died.
int AsUser(uid_t uid, const std::function<int()>& fn);

// Gives path (not a link's target) to uid, its group the same number.
void GiveTo(const std::string& path, uid_t uid);

// Whether uid can open the file at path for reading.
bool CanRead(uid_t uid, const std::string& path);

// An environment variable set while this lives; its earlier value (or none) comes back after.
class ScopedVariable final
{
public:
    ScopedVariable(const char* name, const std::string& value);
    ~ScopedVariable();
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

// A throwaway HOME, XDG_STATE_HOME and XDG_DATA_HOME owned by uid, in the environment while it
// lives: the runner keeps its journal and Trash there.
class RunnerHome final
{
public:
    explicit RunnerHome(uid_t uid);

    std::string State() const { return m_dir / "state"; }

private:
    TempDir m_dir;
    ScopedVariable m_home{"HOME", m_dir / "home"};
    ScopedVariable m_state{"XDG_STATE_HOME", m_dir / "state"};
    ScopedVariable m_data{"XDG_DATA_HOME", m_dir / "data"};
};

// Runs the runner with a pause at point (as KARVEL_TEST_PAUSE_AT takes it); while it holds
// still there, act runs with the runner's pid, then the runner goes on. raced tells whether it reached the point.
RunnerResult RunRaced(const std::vector<std::string>& arguments, RunnerOptions options, const std::string& point,
                      const std::function<void(int pid)>& act, bool& raced);

} // namespace karvel::test
