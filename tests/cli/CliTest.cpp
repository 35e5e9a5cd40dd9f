// Runs the built karvel-sieve as a user would, without a terminal, and reads what it leaves.

#include "tests/support/TempDir.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <regex>
#include <spawn.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/stat.h>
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

TEST_F(CliTest, HelpAndVersion)
{
    const Result help = Sieve({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_THAT(help.out, HasSubstr("--destination"));
    EXPECT_THAT(help.out, HasSubstr("--settings FILE "));
    EXPECT_THAT(help.out, ::testing::Not(HasSubstr("FILE:FILE")));
    const Result version = Sieve({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "karvel-sieve 2.3.106\n");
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
    const Result result = Sieve({"-s", source, "-d", destination});

    EXPECT_EQ(result.status, 1);
    for (const char* shown : {"] CopyFile Error (20) on x\\nfake line\n", "] CopyFile Error (20) on x\\x1B[2Jclear\n",
                              "] CopyFile Error (20) on x\\\\back\n", "] CopyFile Error (20) on 1\\xFF\n"})
        EXPECT_THAT(result.out, HasSubstr(shown));
    EXPECT_EQ(result.out.find('\x1b'), std::string::npos);
}

// The runner with its log in a pipe, as under "| tee" or a service manager.
class PipedRunner
{
public:
    explicit PipedRunner(const Strings& args, const std::string& errPath)
    {
        Strings all{KARVEL_SIEVE_PATH};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& arg : all)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        m_read = fds[0];
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
    }
    ~PipedRunner()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        ::close(m_read);
    }

    bool Running() const { return m_pid > 0 && ::waitpid(m_pid, nullptr, WNOHANG) == 0; }
    void Signal(int signal) const { ::kill(m_pid, signal); }
    int BytesWaiting() const
    {
        int bytes = 0;
        ::ioctl(m_read, FIONREAD, &bytes);
        return bytes;
    }
    // Reads until text has arrived (true) or the pipe ends (false).
    bool ReadUntil(const std::string& text)
    {
        char buffer[4096];
        while (m_out.find(text) == std::string::npos) {
            const ssize_t got = ::read(m_read, buffer, sizeof buffer);
            if (got <= 0)
                return false;
            m_out.append(buffer, static_cast<std::size_t>(got));
        }
        return true;
    }
    // Reads to the end and waits for the exit; the status, or -1 when killed by a signal.
    int Finish()
    {
        ReadUntil(std::string(1, '\0'));
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    const std::string& Out() const { return m_out; }

private:
    pid_t m_pid = -1;
    int m_read = -1;
    std::string m_out;
};

TEST_F(CliTest, TermAndHangUpStopARunInAPipeLikeCtrlC)
{
    // Each item fails with a log line: more than a pipe holds, so the run waits on its reader.
    constexpr int kItems = 4000;
    for (int i = 0; i < kItems; ++i)
        WriteFile(source + "q" + std::to_string(i), "");
    WriteFile(destination + "Q", "not a bin");
    for (const int signal : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        PipedRunner runner({"-s", source, "-d", destination}, output / "err");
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
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir shm("/dev/shm");
        if (std::string(c.item) != c.file)
            MakeDirectory(shm / c.item);
        const std::string big = shm / c.file;
        {
            // Sparse: no memory for the source, yet every byte is read and written by the copy.
            const int fd = ::open(big.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(::ftruncate(fd, std::int64_t{4} << 30), 0);
            ::close(fd);
        }
        Strings args{"-s", shm.Path(), "-d", destination, "--by", "all"};
        if (c.move)
            args.insert(args.end(), {"--move", "--yes"});
        PipedRunner runner(args, output / "err");
        ASSERT_TRUE(runner.ReadUntil("] Sieving process started.\n"));
        EXPECT_TRUE(runner.Running()); // the line came while the run was on, not at its end
        runner.Signal(SIGTERM);

        EXPECT_EQ(runner.Finish(), 130);
        EXPECT_THAT(runner.Out(),
                    HasSubstr("] Stopped during " + std::string(c.item) + ": it stays whole in its source.\n"));
        EXPECT_EQ(ReadFile(output / "err"), "stopped: 0 of 1 items were taken\n");
        EXPECT_TRUE(ListNames(destination).empty()); // no partial file, no leftover temporary
        struct stat st
        {
        };
        ASSERT_EQ(::stat(big.c_str(), &st), 0);
        EXPECT_EQ(st.st_size, std::int64_t{4} << 30);
    }
}

} // namespace
} // namespace karvel::test
