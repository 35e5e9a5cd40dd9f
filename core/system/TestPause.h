#pragma once

// Named moments of a run at which the test build can hold the process still, so that the
// power-cut suite cuts exactly there instead of guessing at timings. In other builds this
// does nothing.

#include <atomic>

namespace karvel {

// With KARVEL_TEST_PAUSE_AT=point (or point:N, the N-th time it is reached) in the
// environment, writes "karvel-test-pause point" to stderr and stops the process (SIGSTOP).
void PauseForTest(const char* point);

// With KARVEL_TEST_HOLD_AT=point in the environment, holds the calling thread at point until
// release is raised (at most a minute), after writing "karvel-test-hold point" to stderr once: a
// run held in the middle of a file, in the test's own process or in a child, until it is stopped.
void HoldForTest(const char* point, const std::atomic<bool>* release);

// Whether this build has the named pauses and holds at all.
bool TestHooksBuilt();

} // namespace karvel
