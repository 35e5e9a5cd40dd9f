// Runs the built karvel-sieve as a user would, without a terminal, and reads what it leaves.

#include "core/system/TestPause.h"
#include "tests/support/CopyHold.h"
#include "tests/support/PhotoFixtures.h"
#include "tests/support/SieveProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/VersionTexts.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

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
    TempDir output; // what the runner writes beside its log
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
    EXPECT_THAT(result.out, HasSubstr("] CopyFile Error (Invalid argument) on apple.txt\n"));
    EXPECT_THAT(result.out, HasSubstr("] ShellCopy Error copying directory beta (Invalid argument).\n"));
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
    const RunnerResult modified = RunSieve(args);
    EXPECT_EQ(modified.exitCode, 0) << modified.err;
    EXPECT_EQ(sortedLines(modified.out), (Strings{"7up -> 2001-01", "IMG_0001.jpg -> 2001-01", "apple.txt -> 2001-01",
                                                  "beta -> 2001-01", "clip.mov -> 2001-01"}));

    args.push_back("--date-taken");
    const RunnerResult taken = RunSieve(args);
    EXPECT_EQ(taken.exitCode, 0) << taken.err;
    EXPECT_EQ(sortedLines(taken.out), (Strings{"7up -> 2001-01 (date modified)", "IMG_0001.jpg -> 2019-03 (date taken)",
                                               "apple.txt -> 2001-01 (date modified)",
                                               "beta -> 2001-01 (date modified)", "clip.mov -> 2021-07 (date taken)"}));
    EXPECT_TRUE(ListNames(destination).empty());

    args = byDate;
    for (const char* more : {"--date-taken", "--move", "--yes"})
        args.push_back(more);
    const RunnerResult run = RunSieve(args);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ListNames(destination), (Strings{"2001-01", "2019-03", "2021-07"}));
    EXPECT_EQ(ListNames(destination + "2001-01"), (Strings{"7up", "apple.txt", "beta"}));
    EXPECT_TRUE(Exists(destination + "2019-03/IMG_0001.jpg"));
    EXPECT_TRUE(Exists(destination + "2021-07/clip.mov"));
}

// A camera clip made at 23:30 in Berlin, its header on the camera's clock; a header counted
// from 1970; a photo without a date: each option, each line of the dry run, and the run.
TEST_F(CliTest, VideoClockAndUndatedBinTakeTheirOptions)
{
    const char* zone = std::getenv("TZ");
    const std::string savedZone = zone ? zone : "";
    ::setenv("TZ", "Europe/Berlin", 1); // inherited by the runner
    std::tm clock{};
    clock.tm_year = 121;
    clock.tm_mon = 5;
    clock.tm_mday = 15;
    clock.tm_hour = 23;
    clock.tm_min = 30;
    const auto wallSeconds = static_cast<std::uint32_t>(timegm(&clock)); // 23:30 read as it stands
    MakeMovie(source + "camera.mp4", "isom", wallSeconds + 2082844800u);
    MakeMovie(source + "old-tool.mp4", "isom", wallSeconds - 7200); // 21:30 UTC, counted from 1970
    MakePicture(source + "scan.png");
    for (const char* name : {"apple.txt", "7up", "beta", "camera.mp4", "old-tool.mp4", "scan.png"})
        SetModifiedTime(source + name, 2001, 1, 1);
    const Strings byDate{"-s", source, "-d", destination, "--by", "date", "--mask", "yyyy-mm-dd", "--date-taken"};
    auto dryRun = [&](Strings more) {
        Strings args = byDate;
        args.insert(args.end(), more.begin(), more.end());
        args.push_back("--dry-run");
        const RunnerResult result = RunSieve(args);
        EXPECT_EQ(result.exitCode, 0) << result.err;
        Strings lines;
        std::istringstream in(result.out);
        for (std::string line; std::getline(in, line);)
            if (line.rfind("camera", 0) == 0 || line.rfind("old-tool", 0) == 0 || line.rfind("scan", 0) == 0)
                lines.push_back(line);
        std::sort(lines.begin(), lines.end());
        return lines;
    };

    EXPECT_EQ(dryRun({}), (Strings{"camera.mp4 -> 2021-06-16 (date taken)",
                                   "old-tool.mp4 -> 2021-06-15 (date taken, movie header counted from 1970)",
                                   "scan.png -> 2001-01-01 (date modified)"}));
    EXPECT_EQ(dryRun({"--video-clock", "local", "--undated", "No date?"}),
              (Strings{"camera.mp4 -> 2021-06-15 (date taken)",
                       "old-tool.mp4 -> 2021-06-15 (date taken, movie header counted from 1970)",
                       "scan.png -> No date (no date taken)"}));
    for (const char* unusable : {"", "?/:", ".."}) {
        Strings args = byDate;
        args.insert(args.end(), {"--undated", unusable});
        const RunnerResult refused = RunSieve(args);
        EXPECT_EQ(refused.exitCode, 2) << unusable;
        EXPECT_THAT(refused.err, HasSubstr("--undated")) << unusable;
    }
    EXPECT_EQ(RunSieve({"--video-clock", "camera"}).exitCode, 2);
    EXPECT_TRUE(ListNames(destination).empty());

    Strings args = byDate;
    args.insert(args.end(), {"--video-clock", "local", "--undated", "No date", "--move", "--yes"});
    const RunnerResult run = RunSieve(args);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ListNames(destination), (Strings{"2001-01-01", "2021-06-15", "No date"}));
    EXPECT_EQ(ListNames(destination + "2021-06-15"), (Strings{"camera.mp4", "old-tool.mp4"}));
    EXPECT_EQ(ListNames(destination + "No date"), (Strings{"scan.png"}));
    EXPECT_TRUE(ListNames(source).empty());
    if (zone)
        ::setenv("TZ", savedZone.c_str(), 1);
    else
        ::unsetenv("TZ");
}

TEST_F(CliTest, HelpAndVersion)
{
    const RunnerResult help = RunSieve({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_THAT(help.out, HasSubstr("--destination"));
    EXPECT_THAT(help.out, HasSubstr("--settings FILE "));
    EXPECT_THAT(help.out, ::testing::Not(HasSubstr("FILE:FILE")));
    const RunnerResult version = RunSieve({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, RunnerVersion() + "\n");
}

TEST_F(CliTest, NamesWithControlCharactersAreEscapedInTheLog)
{
    // A file stands on the bins' names, so that each item's name shows in a failure line.
    WriteFile(destination + "X", "not a bin");
    WriteFile(destination + "#", "not a bin");
    WriteFile(source + "x\nfake line", "1");
    WriteFile(source + "x\x1b[2Jclear", "2");
    WriteFile(source + "x\\back", "3");
    WriteFile(source + "1\xff", "4");
    const RunnerResult result = RunSieve({"-s", source, "-d", destination});

    EXPECT_EQ(result.exitCode, 1);
    for (const char* shown :
         {"] CopyFile Error (Not a directory) on x\\nfake line\n",
          "] CopyFile Error (Not a directory) on x\\x1B[2Jclear\n", "] CopyFile Error (Not a directory) on x\\\\back\n",
          "] CopyFile Error (Not a directory) on 1\\xFF\n"})
        EXPECT_THAT(result.out, HasSubstr(shown));
    EXPECT_EQ(result.out.find('\x1b'), std::string::npos);
}

TEST_F(CliTest, TermAndHangUpStopARunInAPipeLikeCtrlC)
{
    // Each item fails with a log line: more than a pipe holds, so the run waits on its reader.
    constexpr int kItems = 4000;
    for (int i = 0; i < kItems; ++i)
        WriteFile(source + "q" + std::to_string(i), "");
    WriteFile(destination + "Q", "not a bin");
    for (const int signal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        PipedSieve runner({"-s", source, "-d", destination}, output / "err");
        while (runner.Running() && runner.BytesWaiting() < 60000)
            ::usleep(1000);
        ASSERT_TRUE(runner.Running());
        runner.Signal(signal);

        EXPECT_EQ(runner.Finish(), 130);
        EXPECT_THAT(runner.Out(), HasSubstr("] Deleting empty directories.\n"));
        EXPECT_TRUE(std::regex_search(runner.Out(), std::regex(R"(\n\[\d\d:\d\d:\d\d\] Operation complete\.\n$)")));
        std::smatch taken;
        const std::string err = ReadFile(output / "err");
        ASSERT_TRUE(std::regex_match(err, taken, std::regex(R"(stopped: (\d+) of (\d+) items were taken\n)"))) << err;
        EXPECT_LT(std::stoi(taken[1]), kItems + 3);
        EXPECT_EQ(std::stoi(taken[2]), kItems + 3);
    }
}

TEST_F(CliTest, EachLogLineArrivesAsItHappensAndTermAbandonsALargeFile)
{
    if (!TestHooksBuilt())
        GTEST_SKIP() << "needs the test build's holds";
    const CopyHeldAfterFirstChunk hold;
    // A large file alone, or inside a folder that moves whole: either stays whole in its source.
    const struct
    {
        const char* label;
        const char* item; // the source's one entry
        const char* file; // the large file, below the source
        bool move;
    } cases[] = {
        {"copy a file", "big.bin", "big.bin", false},
        {"move a file", "big.bin", "big.bin", true},
        {"move a folder", "Bulk", "Bulk/big.bin", true},
    };
    // Real data, several chunks of the copy long (holes would be copied as holes, at once).
    const std::string data(std::size_t{32} << 20, 'k');
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir shm("/dev/shm");
        if (std::string(c.item) != c.file)
            MakeDirectory(shm / c.item);
        const std::string big = shm / c.file;
        WriteFile(big, data);
        Strings args{"-s", shm.Path(), "-d", destination, "--by", "all"};
        if (c.move)
            args.insert(args.end(), {"--move", "--yes"});
        PipedSieve runner(args, output / "err");
        ASSERT_TRUE(runner.ReadUntil("] Sieving process started.\n"));
        EXPECT_TRUE(runner.Running()); // the line came while the run was on, not at its end
        while (runner.Running() && ReadFile(output / "err").find("karvel-test-hold") == std::string::npos)
            ::usleep(1000);
        runner.Signal(SIGTERM);

        EXPECT_EQ(runner.Finish(), 130);
        EXPECT_THAT(runner.Out(),
                    HasSubstr("] Stopped during " + std::string(c.item) + ": it stays whole in its source.\n"));
        EXPECT_EQ(ReadFile(output / "err"), "karvel-test-hold copy-chunk\nstopped: 0 of 1 items were taken\n");
        EXPECT_TRUE(ListNames(destination).empty()); // no partial file, no leftover temporary
        EXPECT_EQ(ReadFile(big), data);
    }
}

// A stop amid a merge across file systems whose first files already wait in the batch: those
// go on, so the log must not claim the folder stayed whole; whichever way the listing fell,
// every file is once, whole, in its source or its bin.
TEST_F(CliTest, StopAmidAMergeTellsWhatBecameOfTheFolder)
{
    if (!TestHooksBuilt())
        GTEST_SKIP() << "needs the test build's holds";
    const CopyHeldAfterFirstChunk hold;
    TempDir shm("/dev/shm");
    MakeDirectory(shm / "Bulk");
    const std::string data(std::size_t{32} << 20, 'k');
    WriteFile(shm / "Bulk/big.bin", data);
    constexpr int kSmall = 20;
    for (int i = 0; i < kSmall; ++i)
        WriteFile(shm / ("Bulk/s" + std::to_string(i)), "small " + std::to_string(i));
    MakeDirectory(destination + "B");
    MakeDirectory(destination + "B/Bulk"); // the move merges into it
    PipedSieve runner({"-s", shm.Path(), "-d", destination, "--move", "--yes"}, output / "err");
    ASSERT_TRUE(runner.ReadUntil("] Sieving process started.\n"));
    while (runner.Running() && ReadFile(output / "err").find("karvel-test-hold") == std::string::npos)
        ::usleep(1000);
    runner.Signal(SIGTERM);

    EXPECT_EQ(runner.Finish(), 130);
    const bool whole = runner.Out().find("] Stopped during Bulk: it stays whole in its source.\n") != std::string::npos;
    EXPECT_TRUE(whole || runner.Out().find("] ShellCopy Error copying directory Bulk (Operation canceled).\n") !=
                             std::string::npos)
        << runner.Out();
    EXPECT_EQ(ReadFile(shm / "Bulk/big.bin"), data);
    EXPECT_FALSE(Exists(destination + "B/Bulk/big.bin"));
    int inSource = 0;
    for (int i = 0; i < kSmall; ++i) {
        const std::string name = "Bulk/s" + std::to_string(i);
        const bool there = Exists(shm / name), moved = Exists(destination + "B/" + name);
        EXPECT_NE(there, moved) << name;
        EXPECT_EQ(ReadFile(there ? shm / name : destination + "B/" + name), "small " + std::to_string(i));
        inSource += there;
    }
    if (whole) {
        EXPECT_EQ(inSource, kSmall);
    }
}

} // namespace
} // namespace karvel::test
