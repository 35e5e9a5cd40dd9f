#include "tests/support/TestHome.h"

#include <cstdlib>

namespace karvel::test {

// Set here rather than in ctest's ENVIRONMENT: a test run by hand gets them too.
void KeepTestsOutOfTheHome()
{
    ::setenv("XDG_STATE_HOME", KARVEL_TEST_HOME "/state", 1);
    ::setenv("XDG_DATA_HOME", KARVEL_TEST_HOME "/data", 1);
    ::setenv("XDG_CONFIG_HOME", KARVEL_TEST_HOME "/config", 1);
}

} // namespace karvel::test
