// Runs the built karvel-sieve as a user would, without a terminal, and reads what it leaves.

#include "tests/support/PhotoFixtures.h"
#include "tests/support/TempDir.h"

#include <algorithm>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <regex>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace karvel::test {
namespace {

using ::testing::HasSubstr;
using Strings = std::vector<std::string>;

struct Result
{
    int status = -1;
    std::string out;
    std::string err;
};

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

    Result Sieve(const Strings& args) const
    {
        Strings all{KARVEL_SIEVE_PATH};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& arg : all)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);

        const std::string outPath = output / "out", errPath = output / "err";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = 0;
        Result result;
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
            int status = 0;
            ::waitpid(pid, &status, 0);
            result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        result.out = ReadFile(outPath);
        result.err = ReadFile(errPath);
        return result;
    }

    TempDir root;
    TempDir output;
    std::string source = root / "src/";
    std::string destination = root / "dst/";
};

TEST_F(CliTest, CopyRunLogsEachLineToStdoutAndExitsZero)
{
    const Result result = Sieve({"--source", source, "--destination", destination});

    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(ListNames(destination), (Strings{"#", "A", "B"}));
    EXPECT_EQ(ListNames(source), (Strings{"7up", "apple.txt", "beta"}));
    EXPECT_TRUE(std::regex_search(result.out, std::regex(R"(^\[\d\d:\d\d:\d\d\] Karvel v2\.03, build#106\.\n)")));
    EXPECT_THAT(result.out, HasSubstr("] 25 directories are empty and have been deleted.\n"));
    EXPECT_TRUE(std::regex_search(result.out, std::regex(R"(\n\[\d\d:\d\d:\d\d\] Operation complete\.\n$)")));
    EXPECT_EQ(result.err, "");
}

TEST_F(CliTest, AFailedTransferExitsOne)
{
    const Result result = Sieve({"-s", source, "-d", destination, "--by", "date", "--mask", ".."});

    EXPECT_EQ(result.status, 1);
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
        const Result result = Sieve(c.args);
        EXPECT_EQ(result.status, 2) << c.message;
        EXPECT_THAT(result.err, HasSubstr(c.message));
        EXPECT_EQ(result.out, "") << c.message;
    }
    EXPECT_TRUE(ListNames(destination).empty());
    EXPECT_EQ(ListNames(source).size(), 3u);
}

TEST_F(CliTest, MoveWithYesMovesEverything)
{
    const Result result = Sieve({"-s", source, "-d", destination, "--move", "--yes", "--by", "all"});

    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(ListNames(source).empty());
    EXPECT_EQ(ReadFile(destination + "A/apple.txt"), "apple");
    EXPECT_TRUE(IsDirectory(destination + "B/beta"));
}

TEST_F(CliTest, DryRunNamesEveryBinAndMakesNothing)
{
    const Result result = Sieve({"-s", source, "-d", destination, "--move", "--first-character", "--dry-run"});

    EXPECT_EQ(result.status, 0) << result.err;
    Strings lines;
    std::istringstream in(result.out);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (Strings{"7up -> #", "apple.txt -> A", "beta -> B"}));
    EXPECT_TRUE(ListNames(destination).empty());
    EXPECT_EQ(ListNames(source).size(), 3u);
}

TEST_F(CliTest, DateTakenSortsPhotosAndVideosByTheirOwnDateAndTheDryRunSaysWhich)
{
    MakePicture(source + "IMG_0001.jpg");
    WriteTags(source + "IMG_0001.jpg", {"-DateTimeOriginal=2019:03:02 08:15:00"});
    MakeMovie(source + "clip.mov", "qt  ");
    WriteTags(source + "clip.mov", {"-Keys:CreationDate=2021:07:04 18:30:00+02:00"});
    for (const char* name : {"apple.txt", "7up", "beta", "IMG_0001.jpg", "clip.mov"})
        SetModifiedTime(source + name, 2001, 1, 1);
    auto sortedLines = [](const std::string& text) {
        Strings lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        std::sort(lines.begin(), lines.end());
        return lines;
    };
    const Strings byDate{"-s", source, "-d", destination, "--by", "date", "--mask", "yyyy-mm"};

    Strings args = byDate;
    args.push_back("--dry-run");
    const Result modified = Sieve(args);
    EXPECT_EQ(modified.status, 0) << modified.err;
    EXPECT_EQ(sortedLines(modified.out), (Strings{"7up -> 2001-01", "IMG_0001.jpg -> 2001-01", "apple.txt -> 2001-01",
                                                  "beta -> 2001-01", "clip.mov -> 2001-01"}));

    args.push_back("--date-taken");
    const Result taken = Sieve(args);
    EXPECT_EQ(taken.status, 0) << taken.err;
    EXPECT_EQ(sortedLines(taken.out), (Strings{"7up -> 2001-01 (date modified)", "IMG_0001.jpg -> 2019-03 (date taken)",
                                               "apple.txt -> 2001-01 (date modified)",
                                               "beta -> 2001-01 (date modified)", "clip.mov -> 2021-07 (date taken)"}));
    EXPECT_TRUE(ListNames(destination).empty());

    args = byDate;
    for (const char* more : {"--date-taken", "--move", "--yes"})
        args.push_back(more);
    const Result run = Sieve(args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ListNames(destination), (Strings{"2001-01", "2019-03", "2021-07"}));
    EXPECT_EQ(ListNames(destination + "2001-01"), (Strings{"7up", "apple.txt", "beta"}));
    EXPECT_TRUE(Exists(destination + "2019-03/IMG_0001.jpg"));
    EXPECT_TRUE(Exists(destination + "2021-07/clip.mov"));
}

TEST_F(CliTest, HelpAndVersion)
{
    const Result help = Sieve({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_THAT(help.out, HasSubstr("--destination"));
    const Result version = Sieve({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "karvel-sieve 2.3.106\n");
}

} // namespace
} // namespace karvel::test
