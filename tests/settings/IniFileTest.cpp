// Reading and writing single values: defaults, empty entries, long values, and a file edited
// by hand that keeps every line the program does not write.

#include "core/settings/IniFile.h"

#include "tests/support/IniValues.h"
#include "tests/support/ScratchMount.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace karvel::test {
namespace {

TEST(IniFile, ReadingAMissingFileGivesTheDefaultAndMakesNothing)
{
    TempDir tmp;
    // A read of a file that does not exist, even one inside a folder that does not exist, returns
    // the default it was given, and the listing below shows that neither read created the file or
    // its folder.
    EXPECT_EQ(ReadIniValue("Source", "Total", "0", tmp / "Karvel2.ini"), "0");
    EXPECT_EQ(ReadIniValue("Source", "Total", "0", tmp / "sub/Karvel2.ini"), "0");
    EXPECT_EQ(ListNames(tmp.Path()), std::vector<std::string>{});
}

TEST(IniFile, WritesReplaceKeysWhereTheyStandAndAddNewOnesToTheirSection)
{
    TempDir tmp;
    const std::string ini = tmp / "Karvel2.ini";
    WriteIniValue("Options", "Copy Mode", "1", ini);
    EXPECT_EQ(ReadFile(ini), "[Options]\nCopy Mode=1\n");

    WriteIniValue("Source", "Total", "2", ini);
    WriteIniValue("Options", "Copy Mode", "0", ini);
    WriteIniValue("Options", "Date Formatting", "", ini);
    WriteIniValue("options", "copy mode", "1", ini); // names compare without regard to case
    // A key new to an existing section goes after that section's last key, and a new section is
    // added at the end after one blank line. A replaced key keeps its place and the spelling it
    // was first written with.
    EXPECT_EQ(ReadFile(ini), "[Options]\nCopy Mode=1\nDate Formatting=\n\n[Source]\nTotal=2\n");

    EXPECT_EQ(ReadIniValue("Options", "Date Formatting", "dd-mm-yyyy", ini), ""); // empty, not the default
    EXPECT_EQ(ReadIniValue("Options", "Missing", "d", ini), "d");
    EXPECT_EQ(ReadIniValue("Missing", "Copy Mode", "d", ini), "d");
}

TEST(IniFile, ValuesRoundTripExactlyAndReadUpToTheLimit)
{
    TempDir tmp;
    const std::string ini = tmp / "Karvel2.ini";
    // Leading and trailing spaces, quotes, '=' and ';' inside a value, and non-ASCII bytes, all
    // come back unchanged, so neither side trims, unquotes or cuts at those characters.
    for (const std::string value : {"   ", " /spaced path/ ", "\"quoted\"", "a=b;c", "Ünïcödé/"}) {
        WriteIniValue("Destination", "Destination Directory", value, ini);
        EXPECT_EQ(ReadIniValue("Destination", "Destination Directory", "", ini), value);
    }
    const std::string longValue(60'000, 'x');
    WriteIniValue("Source", "Directory 0", longValue, ini);
    // A read returns at most 59,999 characters, so of the 60,000 written the last one is missing.
    EXPECT_EQ(ReadIniValue("Source", "Directory 0", "", ini), longValue.substr(0, 59'999));
}

TEST(IniFile, HandEditedFileKeepsItsOtherLines)
{
    TempDir tmp;
    const std::string ini = tmp / "Karvel2.ini";
    WriteFile(ini, "; my settings\r\n"
                   "[Source]\r\n"
                   "Total = 1\r\n"
                   "Directory 0=/a/\r\n"
                   "Directory 7=/old/\r\n"
                   "\r\n"
                   "  a line of my own\r\n"
                   "[Options]\r\n"
                   "Copy Mode=0\r\n");
    // Spaces around the key name do not stop the match, but the value keeps the space after '=',
    // so the read gives " 1" rather than "1".
    EXPECT_EQ(ReadIniValue("Source", "Total", "0", ini), " 1");

    WriteIniValue("Source", "Total", "2", ini);
    WriteIniValue("Source", "Directory 1", "/b/", ini);
    WriteIniValue("Destination", "Destination Directory", "/d/", ini);
    // The rewritten key loses its spaces around '='. The new key joins [Source] after its last key
    // and before the blank line. The comment and the unrecognised line stay, and every written
    // line, the new section too, ends in CR LF like the hand-written ones.
    EXPECT_EQ(ReadFile(ini), "; my settings\r\n"
                             "[Source]\r\n"
                             "Total=2\r\n"
                             "Directory 0=/a/\r\n"
                             "Directory 7=/old/\r\n"
                             "Directory 1=/b/\r\n"
                             "\r\n"
                             "  a line of my own\r\n"
                             "[Options]\r\n"
                             "Copy Mode=0\r\n"
                             "\r\n"
                             "[Destination]\r\n"
                             "Destination Directory=/d/\r\n");
}

TEST(IniFile, SaveReplacesTheFileWholeAndKeepsItsPermissions)
{
    TempDir tmp;
    const std::string ini = tmp / "Karvel2.ini";
    WriteFile(ini, "[Source]\nTotal=0\n");
    ::chmod(ini.c_str(), 0640);
    WriteIniValue("Source", "Total", "1", ini);
    struct stat info
    {
    };
    ASSERT_EQ(::stat(ini.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    // The save replaces the whole file, yet the mode set just before it survives.
    EXPECT_EQ(ListNames(tmp.Path()), std::vector<std::string>{"Karvel2.ini"}); // no temporary left
}

TEST(IniFile, FailedSaveOnAFullDiskLeavesTheOldFileWhole)
{
    KARVEL_SKIP_UNLESS_ROOT("mount a small tmpfs");
    TempDir tmp;
    MakeDirectory(tmp / "disk");
    const ScratchMount disk = ScratchMount::Tmpfs(tmp / "disk", 64 << 10);
    const std::string ini = tmp / "disk/Karvel2.ini";
    const std::string before = "[Source]\nTotal=1\nDirectory 0=/a/\n";
    WriteFile(ini, before);
    // The 128 KiB filler cannot fit on the 64 KiB disk (64 << 10 bytes). Its failure is swallowed,
    // so the test goes on with the disk full.
    try {
        WriteFile(tmp / "disk/filler", std::string(128 * 1024, 'f')); // fills the disk
    } catch (const std::exception&) {
    }

    IniWriteBatch batch(ini);
    batch.Write("Source", "Directory 1", std::string(16 * 1024, 'b'));
    // The 16 KiB value cannot be stored, so Commit reports false. The file keeps its old bytes,
    // and nothing but the filler is left beside it.
    EXPECT_FALSE(batch.Commit());
    EXPECT_EQ(ReadFile(ini), before);
    EXPECT_EQ(ListNames(tmp / "disk"), (std::vector<std::string>{"Karvel2.ini", "filler"}));
}

} // namespace
} // namespace karvel::test
