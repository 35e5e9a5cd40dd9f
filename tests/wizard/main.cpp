#include "tests/support/TempDir.h"

#include <clocale>
#include <cstdlib>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    // Digit grouping is checked in the English locale the tests run under.
    std::setlocale(LC_ALL, "");
    testing::InitGoogleTest(&argc, argv);
    // The watch's job goes to the user's configuration folder: the tests' own.
    const karvel::test::TempDir configuration;
    ::setenv("XDG_CONFIG_HOME", configuration.Path().c_str(), 1);
    return RUN_ALL_TESTS();
}
