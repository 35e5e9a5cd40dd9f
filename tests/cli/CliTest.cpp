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

// Each test gets a fresh root holding src/ with apple.txt, 7up and an empty folder beta, and an
// empty dst/, so every run starts from the same three items.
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
    // The trailing slash lets tests append names directly, as in source + "apple.txt".
    std::string source = root / "src/";
    std::string destination = root / "dst/";
};

TEST_F(CliTest, CopyRunLogsEachLineToStdoutAndExitsZero)
{
    const RunnerResult result = RunSieve({"--source", source, "--destination", destination});

    EXPECT_EQ(result.exitCode, 0) << result.err;
    // A default run copies: the destination gains the bins #, A and B for 7up, apple.txt and beta,
    // while the source keeps all three.
    EXPECT_EQ(ListNames(destination), (Strings{"#", "A", "B"}));
    EXPECT_EQ(ListNames(source), (Strings{"7up", "apple.txt", "beta"}));
    const std::string firstLine = result.out.substr(0, result.out.find('\n') + 1);
    // The first line is an 11-character "[hh:mm:ss] " stamp followed by the version line.
    EXPECT_TRUE(std::regex_match(firstLine.substr(0, 11), std::regex(R"(\[\d\d:\d\d:\d\d\] )"))) << firstLine;
    // The min keeps substr from throwing if the first line is shorter than the 11-character stamp.
    EXPECT_EQ(firstLine.substr(std::min<std::size_t>(11, firstLine.size())), VersionLogLine() + "\n");
    EXPECT_THAT(result.out, HasSubstr("] 25 directories are empty and have been deleted.\n"));
    // Anchored at the end of stdout: the last line written is the stamped "Operation complete."
    EXPECT_TRUE(std::regex_search(result.out, std::regex(R"(\n\[\d\d:\d\d:\d\d\] Operation complete\.\n$)")));
    EXPECT_EQ(result.err, "");
}

TEST_F(CliTest, AFailedTransferExitsOne)
{
    // A mask of ".." passes the refusal check, since it is not empty once forbidden characters are
    // removed, but every transfer then fails, and any failed transfer gives exit code 1.
    const RunnerResult result = RunSieve({"-s", source, "-d", destination, "--by", "date", "--mask", ".."});

    EXPECT_EQ(result.exitCode, 1);
    EXPECT_THAT(result.out, HasSubstr("] CopyFile Error (Invalid argument) on apple.txt\n"));
    EXPECT_THAT(result.out, HasSubstr("] ShellCopy Error copying directory beta (Invalid argument).\n"));
}

// Each refusal is one line on stderr that starts with the program's name and names the path
// it is about; a wrong command line adds where to look. Nothing is made or moved.
TEST_F(CliTest, RefusedInputSaysWhyOnOneLineAndExitsTwo)
{
    const std::string aFile = source + "apple.txt";
    const std::string missing = root / "missing";
    // 4000 characters in one path component, far more than a file name may hold, so the source
    // check reports "File name too long".
    const std::string tooLong = root / std::string(4000, 'n');
    MakeDirectory(root / "locked");
    WriteFile(root / "locked/inside", "");
    ::chmod((root / "locked").c_str(), 0500);
    const struct
    {
        Strings args;
        std::string firstLine;
        // Defaults to empty, so a case that expects a single stderr line also expects getline to
        // find nothing after it.
        std::string secondLine = "";
    } cases[] = {
        {{"-d", destination}, "karvel-sieve: no source directory given (--source DIR)"},
        {{"-s", source}, "karvel-sieve: no destination directory given (--destination DIR)"},
        {{"-s", missing, "-d", destination}, "karvel-sieve: source '" + missing + "': No such file or directory"},
        {{"-s", aFile, "-d", destination}, "karvel-sieve: source '" + aFile + "': Not a directory"},
        {{"-s", tooLong, "-d", destination}, "karvel-sieve: source '" + tooLong + "': File name too long"},
        {{"-s", source, "-d", missing}, "karvel-sieve: destination '" + missing + "': does not exist"},
        {{"-s", source, "-d", "missing"}, "karvel-sieve: destination 'missing': does not exist"},
        {{"-s", source, "-d", aFile},
         "karvel-sieve: destination '" + aFile + "': cannot be written in (Not a directory)"},
        {{"-s", source, "-s", "/", "-d", destination},
         "karvel-sieve: source '/': is the root of a file system, which is never sieved"},
        {{"-s", source, "-d", destination, "--by", "date", "--mask", "//"},
         "karvel-sieve: --by date needs a date mask, and the one given is empty once \\ / : * ? \" < > | are removed"},
        {{"-s", source, "-d", destination, "--catch-all", ""},
         "karvel-sieve: --by smart needs a catch-all name, and the one given is empty once \\ / : * ? \" < > | are "
         "removed"},
        {{"-s", source, "-d", destination, "--no-files", "--no-folders"},
         "karvel-sieve: --no-files with --no-folders leaves nothing to sieve"},
        {{"-s", source, "-d", destination, "--move"},
         "karvel-sieve: --move asks before it moves anything; without a terminal, pass --yes."},
        {{"--undo", "nosuchrun"}, "karvel-sieve: no run nosuchrun is kept (see --history)"},
        {{"--bogus"}, "karvel-sieve: The following argument was not expected: --bogus", "Try 'karvel-sieve --help'."},
        {{"-s", source, "--destination"},
         "karvel-sieve: --destination: 1 required DIR missing",
         "Try 'karvel-sieve --help'."},
        {{"-s", source, "-d", destination, "--by", "week"},
         "karvel-sieve: --by: week not in {smart,all,date}",
         "Try 'karvel-sieve --help'."},
        {{"-s", source, "-d", destination, "--catch-all", "x", "--first-character"},
         "karvel-sieve: --catch-all excludes --first-character",
         "Try 'karvel-sieve --help'."},
        {{"--history", "--undo"}, "karvel-sieve: --history excludes --undo", "Try 'karvel-sieve --help'."},
    };
    // The one entry of locked is kept, so the test can later prove that no run added anything
    // there.
    const std::string lockedBefore = ListNames(root / "locked").front();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.firstLine);
        const RunnerResult result = RunSieve(c.args);
        EXPECT_EQ(result.exitCode, 2);
        std::istringstream err(result.err);
        std::string first, second;
        std::getline(err, first);
        // Only the first two stderr lines are compared; a missing second line reads as an empty
        // string.
        std::getline(err, second);
        EXPECT_EQ(first, c.firstLine);
        EXPECT_EQ(second, c.secondLine);
        // A refusal writes only to stderr, never to stdout.
        EXPECT_EQ(result.out, "");
    }
    // A destination the user may not write in, named with the system's reason.
    ::chmod(root.Path().c_str(), 0755);
    const RunnerResult locked = RunSieve({"-s", source, "-d", root / "locked"}, AsNobody());
    EXPECT_EQ(locked.exitCode, 2);
    EXPECT_EQ(locked.err,
              "karvel-sieve: destination '" + root / "locked" + "': cannot be written in (Access Denied)\n");
    // After every refusal above: the destination is still empty, the source is unchanged, locked
    // holds only its one file, and the missing path was not created.
    EXPECT_TRUE(ListNames(destination).empty());
    EXPECT_EQ(ListNames(source), (Strings{"7up", "apple.txt", "beta"}));
    EXPECT_EQ(ListNames(root / "locked"), Strings{lockedBefore});
    EXPECT_FALSE(Exists(missing));
}

TEST_F(CliTest, HelpFitsEightyColumnsAndNamesEveryOption)
{
    const RunnerResult help = RunSieve({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    std::istringstream lines(help.out);
    // Every line is at most 79 characters, so the help text fits an 80-column terminal.
    for (std::string line; std::getline(lines, line);)
        EXPECT_LE(line.size(), 79u) << line;
    for (const char* option :
         {"--settings FILE", "--source DIR", "--destination DIR", "--by smart|all|date", "--catch-all NAME",
          "--first-character", "--mask MASK", "--date-taken", "--copy", "--move", "--no-files", "--no-folders", "--yes",
          "--dry-run", "--history", "--undo [ID]", "--help", "--version"})
        EXPECT_THAT(help.out, HasSubstr(option));
}

TEST_F(CliTest, MoveWithYesMovesEverything)
{
    // With --by all, --move and --yes, everything leaves the source: the file lands in A and the
    // folder beta moves whole into B.
    const RunnerResult result = RunSieve({"-s", source, "-d", destination, "--move", "--yes", "--by", "all"});

    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(ListNames(source).empty());
    EXPECT_EQ(ReadFile(destination + "A/apple.txt"), "apple");
    EXPECT_TRUE(IsDirectory(destination + "B/beta"));
}

TEST_F(CliTest, DryRunNamesEveryBinAndMakesNothing)
{
    // A dry run writes one "name -> bin" line per item to stdout and touches neither directory,
    // even with --move.
    const RunnerResult result = RunSieve({"-s", source, "-d", destination, "--move", "--first-character", "--dry-run"});

    EXPECT_EQ(result.exitCode, 0) << result.err;
    Strings lines;
    std::istringstream in(result.out);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    // Sorted so the check does not depend on the order in which items are listed.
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
    // Without --date-taken, the tags are ignored and all five items fall into 2001-01.
    EXPECT_EQ(sortedLines(modified.out), (Strings{"7up -> 2001-01", "IMG_0001.jpg -> 2001-01", "apple.txt -> 2001-01",
                                                  "beta -> 2001-01", "clip.mov -> 2001-01"}));

    args.push_back("--date-taken");
    const RunnerResult taken = RunSieve(args);
    EXPECT_EQ(taken.exitCode, 0) << taken.err;
    // With --date-taken, the photo and the clip use their tags (2019-03 and 2021-07); the rest
    // fall back to the modified date, and each line says which date was used.
    EXPECT_EQ(sortedLines(taken.out), (Strings{"7up -> 2001-01 (date modified)", "IMG_0001.jpg -> 2019-03 (date taken)",
                                               "apple.txt -> 2001-01 (date modified)",
                                               "beta -> 2001-01 (date modified)", "clip.mov -> 2021-07 (date taken)"}));
    EXPECT_TRUE(ListNames(destination).empty());

    // Rebuilt from byDate, so --dry-run is dropped and the real move runs.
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
    // Kept so TZ can be restored at the end of the test.
    const std::string savedZone = zone ? zone : "";
    ::setenv("TZ", "Europe/Berlin", 1);                                                // inherited by the runner
    // The header reads 23:30 on June 15. By default the header counts as UTC, and 23:30 UTC is
    // 01:30 on June 16 in Berlin summer time (+2), giving 2021-06-16. With --video-clock local, it
    // is taken as it stands, giving 2021-06-15.
    MakeMovie(source + "camera.mp4", "isom", MovieHeaderSeconds(2021, 6, 15, 23, 30)); // 23:30 as it stands
    // 21:30 UTC is 23:30 in Berlin, still June 15, so this file gets 2021-06-15 under either
    // clock, and the dry run names the 1970 count.
    MakeMovie(source + "old-tool.mp4", "isom",
              MovieHeaderSeconds(2021, 6, 15, 21, 30) - 2082844800u); // 21:30 UTC, counted from 1970
    // A picture with no date tag: by default it falls back to its modified date, and with
    // --undated it goes to the named bin.
    MakePicture(source + "scan.png");
    for (const char* name : {"apple.txt", "7up", "beta", "camera.mp4", "old-tool.mp4", "scan.png"})
        SetModifiedTime(source + name, 2001, 1, 1);
    const Strings byDate{"-s", source, "-d", destination, "--by", "date", "--mask", "yyyy-mm-dd", "--date-taken"};
    // Keeps only the lines of the three files added here, sorted, so the fixture's items do not
    // enter the comparison.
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
    // "No date?" becomes the bin "No date", since "?" is one of the characters removed from bin
    // names.
    EXPECT_EQ(dryRun({"--video-clock", "local", "--undated", "No date?"}),
              (Strings{"camera.mp4 -> 2021-06-15 (date taken)",
                       "old-tool.mp4 -> 2021-06-15 (date taken, movie header counted from 1970)",
                       "scan.png -> No date (no date taken)"}));
    // "" and "?/:" are empty once forbidden characters are removed, and ".." is refused as well;
    // each gives exit code 2 with a message naming --undated.
    for (const char* unusable : {"", "?/:", ".."}) {
        Strings args = byDate;
        args.insert(args.end(), {"--undated", unusable});
        const RunnerResult refused = RunSieve(args);
        EXPECT_EQ(refused.exitCode, 2) << unusable;
        EXPECT_THAT(refused.err, HasSubstr("--undated")) << unusable;
    }
    // An unknown --video-clock value is refused with exit code 2.
    EXPECT_EQ(RunSieve({"--video-clock", "camera"}).exitCode, 2);
    EXPECT_TRUE(ListNames(destination).empty());

    Strings args = byDate;
    args.insert(args.end(), {"--video-clock", "local", "--undated", "No date", "--move", "--yes"});
    const RunnerResult run = RunSieve(args);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ListNames(destination), (Strings{"2001-01-01", "2021-06-15", "No date"}));
    // Under the local clock both movies share June 15.
    EXPECT_EQ(ListNames(destination + "2021-06-15"), (Strings{"camera.mp4", "old-tool.mp4"}));
    EXPECT_EQ(ListNames(destination + "No date"), (Strings{"scan.png"}));
    EXPECT_TRUE(ListNames(source).empty());
    // TZ is put back as it was, or removed if it was not set.
    if (zone)
        ::setenv("TZ", savedZone.c_str(), 1);
    else
        ::unsetenv("TZ");
}

TEST_F(CliTest, Version)
{
    const RunnerResult version = RunSieve({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    // --version prints only the version text and a newline.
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
    WriteFile(source + "x\u202Eexe.txt", "5"); // shows as "xtxt.exe" where marks are obeyed
    WriteFile(source + "x\u2067\u200Fisolate", "6");
    WriteFile(source + "x\u00e9\u2010ok", "7"); // é and a hyphen: printable, shown as they are
    const RunnerResult result = RunSieve({"-s", source, "-d", destination});

    EXPECT_EQ(result.exitCode, 1);
    // A newline becomes \n, ESC becomes \x1B, a backslash is doubled, an invalid byte and the
    // direction marks are shown as \x escapes, and printable é and the hyphen stay as they are.
    for (const char* shown :
         {"] CopyFile Error (Not a directory) on x\\nfake line\n",
          "] CopyFile Error (Not a directory) on x\\x1B[2Jclear\n", "] CopyFile Error (Not a directory) on x\\\\back\n",
          "] CopyFile Error (Not a directory) on 1\\xFF\n",
          "] CopyFile Error (Not a directory) on x\\xE2\\x80\\xAEexe.txt\n",
          "] CopyFile Error (Not a directory) on x\\xE2\\x81\\xA7\\xE2\\x80\\x8Fisolate\n",
          "] CopyFile Error (Not a directory) on x\u00e9\u2010ok\n"})
        EXPECT_THAT(result.out, HasSubstr(shown));
    // No raw escape byte reaches stdout.
    EXPECT_EQ(result.out.find('\x1b'), std::string::npos);
}

TEST_F(CliTest, TermAndHangUpStopARunInAPipeLikeCtrlC)
{
    // Each item fails with a log line: more than a pipe holds, so the run waits on its reader.
    constexpr int kItems = 4000;
    for (int i = 0; i < kItems; ++i)
        WriteFile(source + "q" + std::to_string(i), "");
    // Q blocks the bin of every q item, so each of the 4000 writes a failure line.
    WriteFile(destination + "Q", "not a bin");
    for (const int signal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        PipedSieve runner({"-s", source, "-d", destination}, output / "err");
        // Waits until about 60000 unread bytes sit in the pipe, so the runner is blocked writing
        // its log when the signal arrives.
        while (runner.Running() && runner.BytesWaiting() < 60000)
            ::usleep(1000);
        ASSERT_TRUE(runner.Running());
        runner.Signal(signal);

        // A stop by SIGTERM or SIGHUP exits with 130, the same as Ctrl-C, and the run still
        // deletes empty folders and writes its last line.
        EXPECT_EQ(runner.Finish(), 130);
        EXPECT_THAT(runner.Out(), HasSubstr("] Deleting empty directories.\n"));
        EXPECT_TRUE(std::regex_search(runner.Out(), std::regex(R"(\n\[\d\d:\d\d:\d\d\] Operation complete\.\n$)")));
        std::smatch taken;
        const std::string err = ReadFile(output / "err");
        ASSERT_TRUE(std::regex_match(err, taken, std::regex(R"(stopped: (\d+) of (\d+) items were taken\n)"))) << err;
        EXPECT_LT(std::stoi(taken[1]), kItems + 3);
        // 4000 q files plus the fixture's three items make 4003 in total, and fewer than that were
        // taken.
        EXPECT_EQ(std::stoi(taken[2]), kItems + 3);
    }
}

// A reader that goes away (| head -3) stops the run as SIGTERM does, and stderr says why; a dry
// run stops too.
TEST_F(CliTest, AClosedPipeStopsTheRun)
{
    // 8000 items, each of which writes a line.
    constexpr int kItems = 8000; // each a line (a failure, or a plan's): more than a pipe holds
    for (int i = 0; i < kItems; ++i)
        WriteFile(source + "q" + std::to_string(i), "");
    WriteFile(destination + "Q", "not a bin");
    const Strings before = ListNames(source);
    const struct
    {
        const char* label;
        Strings more;
        const char* err;
    } cases[] = {
        {"run",
         {},
         "karvel-sieve: the log cannot be written \\(Broken pipe\\): stopping\n"
         "stopped: (\\d+) of \\d+ items were taken\n"},
        {"dry run", {"--dry-run"}, "karvel-sieve: the output cannot be written \\(Broken pipe\\)\n()"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Strings args{"-s", source, "-d", destination};
        args.insert(args.end(), c.more.begin(), c.more.end());
        PipedSieve runner(args, output / "err");
        while (runner.Running() && runner.BytesWaiting() < 60000)
            ::usleep(1000);
        ASSERT_TRUE(runner.Running());
        // Closes the reading end, as a reader like head does when it stops early.
        runner.CloseOutput();

        EXPECT_EQ(runner.Finish(), 130);
        std::smatch taken;
        const std::string err = ReadFile(output / "err");
        ASSERT_TRUE(std::regex_match(err, taken, std::regex(c.err))) << err;
        if (taken[1].length() > 0) {
            // Only the real run reports a count, and it took fewer items than there were.
            EXPECT_LT(std::stoi(taken[1]), kItems);
        }
    }
    // The blocking Q file makes the transfers fail, so the source keeps every item.
    EXPECT_EQ(ListNames(source), before);
}

// Stopped while the last batch goes to the disk, the run has taken every item: it ends whole.
TEST_F(CliTest, ASignalAfterTheLastItemEndsTheRunComplete)
{
    if (!TestHooksBuilt())
        GTEST_SKIP() << "needs the test build's pauses";
    ::setenv("KARVEL_TEST_PAUSE_AT", "data-flushed", 1);
    PipedSieve runner({"-s", source, "-d", destination, "--by", "all"}, output / "err");
    ::unsetenv("KARVEL_TEST_PAUSE_AT");
    // The runner writes its pause marker to stderr once it reaches the data-flushed point.
    while (runner.Running() && ReadFile(output / "err").find("karvel-test-pause") == std::string::npos)
        ::usleep(1000);
    runner.Signal(SIGTERM); // waits while the runner is stopped, and comes first once it goes on
    runner.Signal(SIGCONT);

    // Every item was already taken when the stop came, so the run ends with exit code 0 and says
    // so in the log.
    EXPECT_EQ(runner.Finish(), 0);
    EXPECT_EQ(ReadFile(output / "err"), "karvel-test-pause data-flushed\n");
    EXPECT_TRUE(std::regex_search(
        runner.Out(), std::regex(R"(\] Stop came after the last item\.\n\[\d\d:\d\d:\d\d\] Operation complete\.\n$)")))
        << runner.Out();
    EXPECT_EQ(ReadFile(destination + "A/apple.txt"), "apple");
    EXPECT_EQ(ReadFile(destination + "#/7up"), "7");
    EXPECT_TRUE(IsDirectory(destination + "B/beta"));
}

// Where no journal can be kept the runner says so once, before it starts (so before the move
// question), and never makes a home folder that is not there.
TEST_F(CliTest, NoJournalIsToldBeforeTheRunStarts)
{
    const std::string gone = root / "gone";
    const std::string open = root / "open-state";
    // A journal folder with mode 0755, which the runner refuses because it is open to others.
    MakeDirectory(open);
    MakeDirectory(open + "/karvel");
    MakeDirectory(open + "/karvel/runs");
    ::chmod((open + "/karvel/runs").c_str(), 0755);
    ::chmod(root.Path().c_str(), 0755);
    ::chmod(destination.c_str(), 0777); // nobody sieves into it
    const char* savedState = std::getenv("XDG_STATE_HOME");
    const char* savedData = std::getenv("XDG_DATA_HOME");
    const char* savedHome = std::getenv("HOME");
    const std::string keptState = savedState ? savedState : "", keptData = savedData ? savedData : "",
                      keptHome = savedHome ? savedHome : "";
    const struct
    {
        const char* label;
        std::string home, state;
        Strings more;
        RunnerOptions options;
        int exitCode;
        std::string err;
    } cases[] = {
        {"a home that is not there",
         gone,
         "",
         {},
         AsNobody(),
         0,
         "karvel-sieve: No run journal (no home folder to keep it in): this run cannot be undone.\n"},
        {"a journal folder open to others",
         keptHome,
         open,
         {"--move"},
         {},
         2,
         "karvel-sieve: No run journal (" + open +
             "/karvel/runs is not closed to others (mode 0755, not 0700)): "
             "this run cannot be undone.\nkarvel-sieve: --move asks before it moves anything; without a terminal, "
             "pass --yes.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ::setenv("HOME", c.home.c_str(), 1);
        if (c.state.empty()) {
            ::unsetenv("XDG_STATE_HOME");
            ::unsetenv("XDG_DATA_HOME");
        } else {
            ::setenv("XDG_STATE_HOME", c.state.c_str(), 1);
        }
        Strings args{"-s", source, "-d", destination};
        args.insert(args.end(), c.more.begin(), c.more.end());
        const RunnerResult result = RunSieve(args, c.options);
        ::setenv("HOME", keptHome.c_str(), 1);
        ::setenv("XDG_STATE_HOME", keptState.c_str(), 1);
        ::setenv("XDG_DATA_HOME", keptData.c_str(), 1);

        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_EQ(result.err, c.err);
        // stdout is empty exactly when the run was refused.
        EXPECT_EQ(result.out.empty(), c.exitCode != 0);
    }
    // The missing home was never created, and the open runs folder received no journal.
    EXPECT_FALSE(Exists(gone));
    EXPECT_EQ(ListNames(open + "/karvel/runs"), Strings{});
    EXPECT_EQ(ListNames(source), (Strings{"7up", "apple.txt", "beta"}));
}

TEST_F(CliTest, EachLogLineArrivesAsItHappensAndTermAbandonsALargeFile)
{
    if (!TestHooksBuilt())
        GTEST_SKIP() << "needs the test build's holds";
    // Kept alive across all three cases; the runner writes "karvel-test-hold copy-chunk" to stderr
    // once its copy is held.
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
        // The source is made under /dev/shm, a memory file system.
        TempDir shm("/dev/shm");
        if (std::string(c.item) != c.file)
            MakeDirectory(shm / c.item);
        const std::string big = shm / c.file;
        WriteFile(big, data);
        Strings args{"-s", shm.Path(), "-d", destination, "--by", "all"};
        if (c.move)
            args.insert(args.end(), {"--move", "--yes"});
        PipedSieve runner(args, output / "err");
        // ReadUntil returns once this line is on stdout, and the runner must still be running
        // then, which proves each line is written as it happens.
        ASSERT_TRUE(runner.ReadUntil("] Sieving process started.\n"));
        EXPECT_TRUE(runner.Running()); // the line came while the run was on, not at its end
        while (runner.Running() && ReadFile(output / "err").find("karvel-test-hold") == std::string::npos)
            ::usleep(1000);
        runner.Signal(SIGTERM);

        EXPECT_EQ(runner.Finish(), 130);
        EXPECT_THAT(runner.Out(),
                    HasSubstr("] Stopped during " + std::string(c.item) + ": it stays whole in its source.\n"));
        // stderr holds only the hold marker and the count: none of the one item was taken.
        EXPECT_EQ(ReadFile(output / "err"), "karvel-test-hold copy-chunk\nstopped: 0 of 1 items were taken\n");
        EXPECT_TRUE(ListNames(destination).empty()); // no partial file, no leftover temporary
        // The large file is unchanged in its source in every case, including the two moves.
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
    // A B/Bulk folder already exists, so moving Bulk merges into it.
    MakeDirectory(destination + "B/Bulk"); // the move merges into it
    PipedSieve runner({"-s", shm.Path(), "-d", destination, "--move", "--yes"}, output / "err");
    ASSERT_TRUE(runner.ReadUntil("] Sieving process started.\n"));
    while (runner.Running() && ReadFile(output / "err").find("karvel-test-hold") == std::string::npos)
        ::usleep(1000);
    runner.Signal(SIGTERM);

    EXPECT_EQ(runner.Finish(), 130);
    // Either the log says the folder stayed whole, or it reports that the folder's copy was
    // cancelled; both are accepted.
    const bool whole = runner.Out().find("] Stopped during Bulk: it stays whole in its source.\n") != std::string::npos;
    EXPECT_TRUE(whole || runner.Out().find("] ShellCopy Error copying directory Bulk (Operation canceled).\n") !=
                             std::string::npos)
        << runner.Out();
    EXPECT_EQ(ReadFile(shm / "Bulk/big.bin"), data);
    // The held big file never reaches the bin.
    EXPECT_FALSE(Exists(destination + "B/Bulk/big.bin"));
    int inSource = 0;
    for (int i = 0; i < kSmall; ++i) {
        const std::string name = "Bulk/s" + std::to_string(i);
        const bool there = Exists(shm / name), moved = Exists(destination + "B/" + name);
        // Each small file is in exactly one place, the source or the bin, with its content intact.
        EXPECT_NE(there, moved) << name;
        EXPECT_EQ(ReadFile(there ? shm / name : destination + "B/" + name), "small " + std::to_string(i));
        inSource += there;
    }
    // If the log claimed the folder stayed whole, every small file must still be in the source.
    if (whole) {
        EXPECT_EQ(inSource, kSmall);
    }
}

} // namespace
} // namespace karvel::test
