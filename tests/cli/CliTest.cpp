// Runs the built karvel-sieve as a user would, without a terminal, and reads what it leaves.

#include "tests/support/SieveProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/VersionTexts.h"

#include <algorithm>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>

namespace karvel::test {
namespace {

using ::testing::HasSubstr;
using Strings = std::vector<std::string>;

class CliTest : public ::testing::Test
{
protected:
    CliTest()
    {
        MakeDirectory(source);
        MakeDirectory(destination);
        WriteFile(source + "apple.txt", "apple");
        WriteFile(source + "7up", "7");
        MakeDirectory(source + "beta");
    }

    TempDir root;
    std::string source = root / "src/";
    std::string destination = root / "dst/";
};

TEST_F(CliTest, CopyRunLogsEachLineToStdoutAndExitsZero)
{
    const RunnerResult result = RunSieve({"--source", source, "--destination", destination});

    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(ListNames(destination), (Strings{"#", "A", "B"}));
    EXPECT_EQ(ListNames(source), (Strings{"7up", "apple.txt", "beta"}));
    const std::string firstLine = result.out.substr(0, result.out.find('\n') + 1);
    EXPECT_TRUE(std::regex_match(firstLine.substr(0, 11), std::regex(R"(\[\d\d:\d\d:\d\d\] )"))) << firstLine;
    EXPECT_EQ(firstLine.substr(std::min<std::size_t>(11, firstLine.size())), VersionLogLine() + "\n");
    EXPECT_THAT(result.out, HasSubstr("] 25 directories are empty and have been deleted.\n"));
    EXPECT_TRUE(std::regex_search(result.out, std::regex(R"(\n\[\d\d:\d\d:\d\d\] Operation complete\.\n$)")));
    EXPECT_EQ(result.err, "");
}

TEST_F(CliTest, AFailedTransferExitsOne)
{
    const RunnerResult result = RunSieve({"-s", source, "-d", destination, "--by", "date", "--mask", ".."});

    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.out, HasSubstr("] CopyFile Error (22) on apple.txt\n"));
    EXPECT_THAT(result.out, HasSubstr("] ShellCopy Error copying directory beta.\n"));
}

TEST_F(CliTest, RefusedInputPrintsItsMessageAndExitsTwo)
{
    const std::string aFile = source + "apple.txt";
    const struct
    {
        Strings args;
        const char* message;
    } cases[] = {
        {{"-d", destination}, "You need to specify at least one Source directory.\n"},
        {{"-s", source}, "You need to specify a Destination directory for\nthe processed items to be placed into.\n"},
        {{"-s", source, "-d", root / "missing"}, "The Destination directory does not appear to be writeable.\n"},
        {{"-s", aFile, "-d", destination}, "Only directories are supported.\n"},
        {{"-s", source, "-s", "/", "-d", destination}, "A selected Source directory could be the root of\n"},
        {{"-s", source, "-d", destination, "--by", "date", "--mask", "//"}, "textbox appears to be blank.\n"},
        {{"-s", source, "-d", destination, "--catch-all", ""}, "You need to specify a Catch-All directory.\n"},
        {{"-s", source, "-d", destination, "--no-files", "--no-folders"},
         "You need to select which items should be processed.\n"},
        {{"-s", source, "-d", destination, "--move"}, "pass --yes"},
        {{"--bogus"}, "Usage: karvel-sieve"},
        {{"-s", source, "--destination"}, "Usage: karvel-sieve"},
        {{"-s", source, "-d", destination, "--by", "week"}, "Usage: karvel-sieve"},
        {{"-s", source, "-d", destination, "--catch-all", "x", "--first-character"}, "Usage: karvel-sieve"},
    };
    for (const auto& c : cases) {
        const RunnerResult result = RunSieve(c.args);
        EXPECT_EQ(result.exitCode, 2) << c.message;
        EXPECT_THAT(result.err, HasSubstr(c.message));
        EXPECT_EQ(result.out, "") << c.message;
    }
    EXPECT_TRUE(ListNames(destination).empty());
    EXPECT_EQ(ListNames(source).size(), 3u);
}

TEST_F(CliTest, MoveWithYesMovesEverything)
{
    const RunnerResult result = RunSieve({"-s", source, "-d", destination, "--move", "--yes", "--by", "all"});

    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(ListNames(source).empty());
    EXPECT_EQ(ReadFile(destination + "A/apple.txt"), "apple");
    EXPECT_TRUE(IsDirectory(destination + "B/beta"));
}

TEST_F(CliTest, DryRunNamesEveryBinAndMakesNothing)
{
    const RunnerResult result = RunSieve({"-s", source, "-d", destination, "--move", "--first-character", "--dry-run"});

    EXPECT_EQ(result.exitCode, 0) << result.err;
    Strings lines;
    std::istringstream in(result.out);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (Strings{"7up -> #", "apple.txt -> A", "beta -> B"}));
    EXPECT_TRUE(ListNames(destination).empty());
    EXPECT_EQ(ListNames(source).size(), 3u);
}

TEST_F(CliTest, HelpAndVersion)
{
    const RunnerResult help = RunSieve({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_THAT(help.out, HasSubstr("--destination"));
    const RunnerResult version = RunSieve({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, RunnerVersion() + "\n");
}

} // namespace
} // namespace karvel::test
