// Runs the GUI tests inside one QApplication on the offscreen platform.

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
    QApplication app(argc, argv);
    std::setlocale(LC_ALL, "");
    return RUN_ALL_TESTS();
}
