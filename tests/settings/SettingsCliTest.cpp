// karvel-sieve --settings: the job comes from a file the window saved; options given beside it
// win.

#include "tests/support/SieveProcess.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

namespace karvel::test {
namespace {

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

    EXPECT_EQ(RunSieve({"--settings", ini}).exitCode, 0);
    EXPECT_EQ(ListNames(tmp / "dst"), std::vector<std::string>{"A"}); // empty letter bins removed

    EXPECT_EQ(RunSieve({"--settings", ini, "--by", "date"}).exitCode, 0);
    EXPECT_TRUE(Exists(tmp / "dst/200402/apple.txt")); // the saved mask, cleaned

    EXPECT_EQ(RunSieve({"--settings", tmp / "missing.ini"}).exitCode, 2);
}

} // namespace
} // namespace karvel::test
