#pragma once

// Named moments of a run at which the test build can hold the process still, so that the
// power-cut suite cuts exactly there instead of guessing at timings. In other builds this
// does nothing.

namespace karvel {

// With KARVEL_TEST_PAUSE_AT=point (or point:N, the N-th time it is reached) in the
// environment, writes "karvel-test-pause point" to stderr and stops the process (SIGSTOP).
void PauseForTest(const char* point);

} // namespace karvel
