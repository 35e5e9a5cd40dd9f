#include "tests/support/TestHome.h"

#include <clocale>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    // Digit grouping and month names are checked in the English locale the tests run under.
    std::setlocale(LC_ALL, "");
    testing::InitGoogleTest(&argc, argv);
    karvel::test::KeepTestsOutOfTheHome();
    return RUN_ALL_TESTS();
}
