#pragma once

// While one lives, a test build's runner holds every copy after its first chunk until it is
// stopped (KARVEL_TEST_HOLD_AT=copy-chunk): a stop then lands in the middle of a file, never
// before or after, on a busy machine or a fast disk alike.

#include <cstdlib>

namespace karvel::test {

class CopyHeldAfterFirstChunk final
{
public:
    CopyHeldAfterFirstChunk() { ::setenv("KARVEL_TEST_HOLD_AT", "copy-chunk", 1); }
    ~CopyHeldAfterFirstChunk() { ::unsetenv("KARVEL_TEST_HOLD_AT"); }
    CopyHeldAfterFirstChunk(const CopyHeldAfterFirstChunk&) = delete;
    CopyHeldAfterFirstChunk& operator=(const CopyHeldAfterFirstChunk&) = delete;
};

} // namespace karvel::test
