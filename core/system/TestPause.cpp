/*
 * Test-build pause and hold points driven by environment variables. In other builds both hooks are
 * empty and TestHooksBuilt answers false. PauseForTest stops the whole process with SIGSTOP on the
 * chosen hit of a named point. HoldForTest keeps the calling thread in a 1 ms sleep loop until a
 * flag owned by the caller is raised or a minute passes.
 */
#include "core/system/TestPause.h"

#ifdef KARVEL_TEST_HOOKS
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#endif

namespace karvel {

#ifdef KARVEL_TEST_HOOKS

void PauseForTest(const char* point)
{
    // These are read or set up only on the first call. seen counts matching hits over the whole
    // process lifetime.
    static const char* wanted = std::getenv("KARVEL_TEST_PAUSE_AT");
    static int seen = 0;
    if (!wanted)
        return;
    const char* colon = std::strchr(wanted, ':');
    // "copy:3" compares the name "copy" (length 4) and pauses on the third hit. Without a colon,
    // the whole text is the name and the first hit pauses. A count that atoi reads as 0 never
    // matches, since seen is at least 1.
    const std::size_t length = colon ? static_cast<std::size_t>(colon - wanted) : std::strlen(wanted);
    if (std::strlen(point) != length || std::strncmp(point, wanted, length) != 0)
        return;
    const int nth = colon ? std::atoi(colon + 1) : 1;
    if (++seen != nth)
        return;
    std::fprintf(stderr, "karvel-test-pause %s\n", point);
    // Flushed so that the test reads the line before the process is stopped.
    std::fflush(stderr);
    std::raise(SIGSTOP);
}

void HoldForTest(const char* point, const std::atomic<bool>* release)
{
    // Read at every call: a test in this process sets it just before its run.
    const char* wanted = std::getenv("KARVEL_TEST_HOLD_AT");
    // No hold when the flag is already raised, so a release given before the point is reached is
    // not missed.
    if (!wanted || !release || std::strcmp(wanted, point) != 0 || release->load())
        return;
    std::fprintf(stderr, "karvel-test-hold %s\n", point);
    std::fflush(stderr);
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!release->load() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

bool TestHooksBuilt()
{
    return true;
}

#else

void PauseForTest(const char*) {}

void HoldForTest(const char*, const std::atomic<bool>*) {}

bool TestHooksBuilt()
{
    return false;
}

#endif

} // namespace karvel
