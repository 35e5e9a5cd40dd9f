#pragma once

// Starts the built karvel-sieve as a user would: straight from its path with the arguments as
// they are (no shell), no terminal and no input, its output in files; and waits for it.

#include <functional>
#include <string>
#include <vector>

namespace karvel::test {

// The runner at work, as a watcher sees it.
struct RunnerWatch
{
    int pid = 0;
    std::string logPath;

    bool LogHas(const std::string& text) const;
    // The runner has this file open (it is copying it now).
    bool HoldsOpen(const std::string& path) const;
};

struct RunnerOptions
{
    bool asNobody = false; // setpriv to nobody:nogroup without groups
    int asUid = -1;        // when set, setpriv to this uid and asGid (or the same number) without groups
    int asGid = -1;
    bool outputClosed = false; // started with its standard output closed (">&-"); out stays empty
    int openFiles = 0;         // when set, the runner's limit on open descriptors (RLIMIT_NOFILE)
    // Polled while the runner works; true sends SIGKILL.
    std::function<bool(const RunnerWatch&)> killWhen;
};

inline RunnerOptions AsNobody()
{
    RunnerOptions options;
    options.asNobody = true;
    return options;
}

inline RunnerOptions KillWhen(std::function<bool(const RunnerWatch&)> condition)
{
    RunnerOptions options;
    options.killWhen = std::move(condition);
    return options;
}

struct RunnerResult
{
    int exitCode = -1; // -1 when killed
    bool killed = false;
    long peakKiB = 0; // the runner's largest resident memory
    std::string out;  // the log
    std::string err;

    // The log's lines without their "[hh:mm:ss] " stamp.
    std::vector<std::string> LogLines() const;
    bool LogHas(const std::string& line) const;
    // Lines that report a failed item.
    std::vector<std::string> ErrorLines() const;
};

// Starts karvel-sieve with the arguments and waits for it.
RunnerResult RunSieve(const std::vector<std::string>& arguments, const RunnerOptions& options = {});

// karvel-sieve with its log in a pipe, as under "| tee" or a service manager; stderr goes to a
// file. Killed when it is still running at the end.
class PipedSieve
{
public:
    PipedSieve(const std::vector<std::string>& arguments, const std::string& errPath);
    ~PipedSieve();
    PipedSieve(const PipedSieve&) = delete;
    PipedSieve& operator=(const PipedSieve&) = delete;

    bool Running() const;
    void Signal(int signal) const;
    int BytesWaiting() const; // in the pipe, not read yet
    // Closes the reading end, as "| head" does once it has its lines.
    void CloseOutput();
    // Reads until text has arrived (true) or the pipe ends (false).
    bool ReadUntil(const std::string& text);
    // Reads what arrives for up to ms milliseconds: a long-running runner never blocks on a
    // full pipe while the test waits for something else.
    void ReadFor(int ms);
    // Waits (reading) until done() says yes (true) or seconds passed (false).
    bool WaitFor(const std::function<bool()>& done, int seconds);
    // Stopped by SIGSTOP (a test pause), as /proc tells it.
    bool Paused() const;
    // Reads to the end and waits for the exit; the status, or -1 when killed by a signal.
    int Finish();
    const std::string& Out() const { return m_out; }

private:
    int m_pid = -1;
    int m_read = -1;
    std::string m_out;
};

} // namespace karvel::test
