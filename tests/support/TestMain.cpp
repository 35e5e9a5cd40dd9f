// The main of the test programs that have no main of their own.

#include "tests/support/TestHome.h"

#include <gmock/gmock.h>

int main(int argc, char** argv)
{
    testing::InitGoogleMock(&argc, argv);
    karvel::test::KeepTestsOutOfTheHome();
    return RUN_ALL_TESTS();
}
