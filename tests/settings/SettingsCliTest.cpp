// karvel-sieve --settings: the job comes from a file the window saved; options given beside it
// win.

#include "tests/support/TempDir.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <sys/wait.h>

namespace karvel::test {
namespace {

int Sieve(const std::string& arguments)
{
    const std::string command = std::string(KARVEL_SIEVE_PATH) + " " + arguments + " >/dev/null 2>&1 </dev/null";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SettingsCli, JobComesFromTheSavedFileAndOptionsWin)
{
    TempDir tmp;
    MakeDirectory(tmp / "src");
    MakeDirectory(tmp / "dst");
    WriteFile(tmp / "src/apple.txt", "a");
    SetModifiedTime(tmp / "src/apple.txt", 2004, 2, 3);
    const std::string ini = tmp / "Karvel2.ini";
    WriteFile(ini, "[Source]\nTotal=1\nDirectory 0=" + tmp / "src/\n[Destination]\nDestination Directory=" +
                       tmp / "dst/\n[Options]\nSmart Directory Creation=0\nDate Formatting=yyyy/mm\n");

    EXPECT_EQ(Sieve("--settings '" + ini + "'"), 0);
    EXPECT_EQ(ListNames(tmp / "dst"), std::vector<std::string>{"A"}); // empty letter bins removed

    EXPECT_EQ(Sieve("--settings '" + ini + "' --by date"), 0);
    EXPECT_TRUE(Exists(tmp / "dst/200402/apple.txt")); // the saved mask, cleaned

    EXPECT_EQ(Sieve("--settings '" + tmp / "missing.ini" + "'"), 2);
}

} // namespace
} // namespace karvel::test
