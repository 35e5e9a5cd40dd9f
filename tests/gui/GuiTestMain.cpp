// Runs the GUI tests inside one QApplication on the offscreen platform.

#include "tests/support/TempDir.h"

#include <QApplication>
#include <clocale>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

int main(int argc, char* argv[])
{
    testing::InitGoogleTest(&argc, argv);
    // The offscreen platform, plain (as test.sh sets it) or unset, gets the large screen.
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform == nullptr || std::string(platform) == "offscreen")
        setenv("QT_QPA_PLATFORM", "offscreen:configfile=" KARVEL_OFFSCREEN_SCREEN, 1);
    // A window that ends with its keep-sorting box ticked writes the watch's job into the
    // user's configuration folder: the tests' own, whatever the environment says.
    const karvel::test::TempDir configuration;
    setenv("XDG_CONFIG_HOME", configuration.Path().c_str(), 1);
    QApplication app(argc, argv);
    std::setlocale(LC_ALL, "");
    return RUN_ALL_TESTS();
}
