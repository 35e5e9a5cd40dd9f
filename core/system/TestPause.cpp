#include "core/system/TestPause.h"

#ifdef KARVEL_TEST_HOOKS
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#endif

namespace karvel {

#ifdef KARVEL_TEST_HOOKS

void PauseForTest(const char* point)
{
    static const char* wanted = std::getenv("KARVEL_TEST_PAUSE_AT");
    static int seen = 0;
    if (!wanted)
        return;
    const char* colon = std::strchr(wanted, ':');
    const std::size_t length = colon ? static_cast<std::size_t>(colon - wanted) : std::strlen(wanted);
    if (std::strlen(point) != length || std::strncmp(point, wanted, length) != 0)
        return;
    const int nth = colon ? std::atoi(colon + 1) : 1;
    if (++seen != nth)
        return;
    std::fprintf(stderr, "karvel-test-pause %s\n", point);
    std::fflush(stderr);
    std::raise(SIGSTOP);
}

#else

void PauseForTest(const char*) {}

#endif

} // namespace karvel
