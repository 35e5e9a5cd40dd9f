// karvel-sieve --watch with real inotify and real writers: what arrives is taken once it has
// settled, whole, never a download under way, each item once, and a watch undone as a run.

#include "FaultFixtures.h"
#include "OtherUser.h"
#include "core/engine/undo/UndoRun.h"
#include "tests/support/TempDir.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace karvel::test;

namespace {

using namespace std::chrono_literals;

// Every file under root (one level of bins), as "bin/name".
std::vector<std::string> FilesInBins(const std::string& root)
{
    std::vector<std::string> files;
    for (const auto& bin : ListNames(root))
        if (IsDirectory(root + bin))
            for (const auto& name : ListNames(root + bin + "/"))
                files.push_back(bin + "/" + name);
    std::sort(files.begin(), files.end());
    return files;
}

std::int64_t SizeOf(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// A writer in another process: chunks appended with pauses, the file held open throughout.
pid_t WriteSlowly(const std::string& path, const std::vector<std::chrono::milliseconds>& pausesAfterChunks)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const std::string chunk(64 * 1024, 'x');
        for (const auto pause : pausesAfterChunks) {
            if (::write(fd, chunk.data(), chunk.size()) != static_cast<ssize_t>(chunk.size()))
                ::_exit(1);
            ::usleep(static_cast<useconds_t>(pause.count() * 1000));
        }
        ::close(fd);
        ::_exit(0);
    }
    return pid;
}

class Watch : public ::testing::Test
{
protected:
    Watch()
    {
        ::setenv("XDG_STATE_HOME", (m_home / "state").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (m_home / "data").c_str(), 1);
    }
    ~Watch() override { ::unsetenv("KARVEL_TEST_PAUSE_AT"); }

    std::unique_ptr<PipedSieve> Start(bool move, const std::string& source = "")
    {
        auto arguments = SieveArguments({source.empty() ? m_source.Path() : source}, m_destination.Path(), move,
                                        {"--watch", "--settle", "1"});
        auto sieve = std::make_unique<PipedSieve>(arguments, m_home / "err.txt");
        EXPECT_TRUE(sieve->ReadUntil("Watching for new items")) << ReadFile(m_home / "err.txt");
        return sieve;
    }

    // SIGTERM, then the exit status: a watch ends as a stopped run.
    static int Stop(PipedSieve& sieve)
    {
        sieve.Signal(SIGTERM);
        return sieve.Finish();
    }

    bool BinsHold(PipedSieve& sieve, std::size_t count, int seconds = 30)
    {
        return sieve.WaitFor([&] { return FilesInBins(m_destination.Path()).size() >= count; }, seconds);
    }

    std::string NewestRunId() const
    {
        const RunnerResult history = RunSieve({"--history"});
        return history.out.substr(0, history.out.find(' '));
    }

    TempDir m_home;
    TempDir m_source;
    TempDir m_destination;
};

TEST_F(Watch, AFileIsTakenOnlyWholeOnceItsWriterClosedIt)
{
    auto sieve = Start(true);
    // Written over 1.5 s, then held open without a write for 2.5 s (past the settle time),
    // then its last chunk.
    const pid_t writer = WriteSlowly(m_source / "album.flac", {300ms, 300ms, 300ms, 300ms, 300ms, 2500ms, 0ms});
    sieve->ReadFor(3500);
    EXPECT_TRUE(Exists(m_source / "album.flac")) << "taken while its writer still had it open";
    EXPECT_TRUE(FilesInBins(m_destination.Path()).empty());
    int status = 0;
    ::waitpid(writer, &status, 0);
    ASSERT_TRUE(BinsHold(*sieve, 1, 15)) << sieve->Out();
    EXPECT_EQ(SizeOf(m_destination / "A/album.flac"), 7 * 64 * 1024);
    EXPECT_FALSE(Exists(m_source / "album.flac"));
    EXPECT_EQ(Stop(*sieve), 130);
}

TEST_F(Watch, AFolderIsTakenOnlyOnceNothingInsideItChanged)
{
    auto sieve = Start(true);
    MakeDirectory(m_source / "album");
    MakeDirectory(m_source / "album/disc1");
    // Filled deep inside over 3 s, as an archive being extracted: the folder itself never changes.
    const pid_t writer = WriteSlowly(m_source / "album/disc1/track.flac", {500ms, 500ms, 500ms, 500ms, 500ms, 500ms});
    sieve->ReadFor(2500);
    EXPECT_TRUE(IsDirectory(m_source / "album")) << "taken while it was still being filled";
    int status = 0;
    ::waitpid(writer, &status, 0);
    ASSERT_TRUE(sieve->WaitFor([&] { return Exists(m_destination / "A/album/disc1/track.flac"); }, 15)) << sieve->Out();
    EXPECT_EQ(SizeOf(m_destination / "A/album/disc1/track.flac"), 6 * 64 * 1024);
    EXPECT_EQ(Stop(*sieve), 130);
}

TEST_F(Watch, ASourceThatWentAwayIsWatchedOnlyWhenTheSameFolderIsBack)
{
    const std::string source = m_home / "inbox";
    const std::string away = m_home / "inbox.away";
    MakeDirectory(source);
    auto sieve = Start(true, source);
    ASSERT_EQ(::rename(source.c_str(), away.c_str()), 0);
    ASSERT_TRUE(sieve->WaitFor([&] { return sieve->Out().find("is gone") != std::string::npos; }, 10));
    WriteFile(away + "/moved-away", "not in the source any more");
    ASSERT_EQ(::rename(away.c_str(), source.c_str()), 0);
    ASSERT_TRUE(
        sieve->WaitFor([&] { return sieve->Out().find("is back: it is watched again") != std::string::npos; }, 40))
        << sieve->Out();
    ASSERT_TRUE(BinsHold(*sieve, 1, 15)) << sieve->Out();
    EXPECT_EQ(FilesInBins(m_destination.Path()), std::vector<std::string>{"M/moved-away"});
    // Another folder at its path is not the source: nothing put there is taken.
    ASSERT_EQ(::rename(source.c_str(), away.c_str()), 0);
    MakeDirectory(source);
    WriteFile(source + "/stranger", "in another folder");
    ASSERT_TRUE(
        sieve->WaitFor([&] { return sieve->Out().find("replaced by something else") != std::string::npos; }, 40))
        << sieve->Out();
    sieve->ReadFor(1500);
    EXPECT_EQ(FilesInBins(m_destination.Path()), std::vector<std::string>{"M/moved-away"});
    EXPECT_TRUE(Exists(source + "/stranger"));
    EXPECT_EQ(Stop(*sieve), 130);
}

// A FUSE file system (bindfs) stands for the network ones: inotify would not hear writes made
// below it, so the watch lists it again.
TEST_F(Watch, ASourceOnFuseIsListedAgain)
{
    const std::string under = m_home / "under";
    const std::string mounted = m_home / "mounted";
    MakeDirectory(under);
    MakeDirectory(mounted);
    if (::geteuid() != 0 || !Exists("/dev/fuse") ||
        std::system(("bindfs '" + under + "' '" + mounted + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "bindfs cannot mount here";
    // Unmounted however the test ends.
    const std::unique_ptr<const std::string, void (*)(const std::string*)> unmount(
        &mounted, [](const std::string* path) { std::system(("fusermount -u -z '" + *path + "'").c_str()); });
    MakeDirectory(under + "/inbox"); // the root of a file system is never a source
    auto sieve = Start(true, mounted + "/inbox");
    WriteFile(under + "/inbox/apple", "written below the mount");
    ASSERT_TRUE(BinsHold(*sieve, 1, 45)) << sieve->Out();
    EXPECT_EQ(ReadFile(m_destination / "A/apple"), "written below the mount");
    EXPECT_NE(sieve->Out().find("is on a network or FUSE file system"), std::string::npos) << sieve->Out();
    EXPECT_EQ(Stop(*sieve), 130);
}

// Another user who may write in the watched folder leaves a link to a file only root may read,
// a FIFO, and a file swapped for a link once it settled: the watch takes the links as links,
// hangs on nothing, and goes on taking what comes next.
TEST_F(Watch, WhatAnotherUserLeavesInTheSourceSteersNothing)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to play another user";
    const std::string secret = m_home / "secret";
    WriteFile(secret, "root's own");
    SetMode(secret, 0600);
    SetMode(m_source.Path(), 01777);
    auto sieve = Start(false);
    ASSERT_EQ(AsUser(kAttackerUid,
                     [&] {
                         const std::string file = m_source / "swapped";
                         const bool made = ::symlink(secret.c_str(), (m_source / "link").c_str()) == 0 &&
                                           ::mkfifo((m_source / "pipe").c_str(), 0666) == 0;
                         WriteFile(file, "harmless");
                         ::usleep(900 * 1000); // about to settle: then a link in its place
                         return made && ::unlink(file.c_str()) == 0 && ::symlink(secret.c_str(), file.c_str()) == 0 ? 0
                                                                                                                    : 1;
                     }),
              0);
    sieve->ReadFor(3000);
    WriteFile(m_source / "zebra", "next");
    ASSERT_TRUE(sieve->WaitFor([&] { return Exists(m_destination / "Z/zebra"); }, 15)) << sieve->Out();
    for (const char* taken : {"L/link", "S/swapped", "P/pipe"}) {
        struct stat st
        {
        };
        ASSERT_EQ(::lstat((m_destination / taken).c_str(), &st), 0) << taken << "\n" << sieve->Out();
        EXPECT_TRUE(S_ISLNK(st.st_mode) || S_ISFIFO(st.st_mode)) << taken << " was followed";
    }
    EXPECT_EQ(ReadFile(secret), "root's own");
    EXPECT_EQ(Stop(*sieve), 130);
}

// An item left in its source (the bin holds its name) is tried again only once it changed, and
// said once each time: a writer that opens and closes it without a change wakes nothing.
TEST_F(Watch, AnItemLeftIsTriedAgainOnlyOnceItChanged)
{
    MakeDirectory(m_destination / "A");
    WriteFile(m_destination / "A/apple", "the bin's own");
    auto arguments = SieveArguments({m_source.Path()}, m_destination.Path(), true,
                                    {"--watch", "--settle", "1", "--on-clash", "leave"});
    PipedSieve sieve(arguments, m_home / "err.txt");
    ASSERT_TRUE(sieve.ReadUntil("Watching for new items"));
    WriteFile(m_source / "apple", "mine");
    const auto said = [&] {
        std::size_t count = 0;
        for (std::size_t at = 0; (at = sieve.Out().find("apple stays in its source", at)) != std::string::npos; ++at)
            ++count;
        return count;
    };
    ASSERT_TRUE(sieve.WaitFor([&] { return said() == 1; }, 15)) << sieve.Out();
    for (int i = 0; i < 3; ++i) { // closed after writing: heard, but nothing changed
        ::close(::open((m_source / "apple").c_str(), O_WRONLY | O_CLOEXEC));
        sieve.ReadFor(1200);
    }
    sieve.ReadFor(1500);
    EXPECT_EQ(said(), 1u) << sieve.Out();
    WriteFile(m_source / "apple", "mine, changed");
    EXPECT_TRUE(sieve.WaitFor([&] { return said() == 2; }, 15)) << sieve.Out();
    EXPECT_EQ(ReadFile(m_destination / "A/apple"), "the bin's own");
    EXPECT_EQ(Stop(sieve), 130);
}

// A destination moved away (an unplugged disk, say) keeps settled items waiting in their
// sources, never in whatever is at its path meanwhile, until the same folder is back.
TEST_F(Watch, SettledItemsWaitForTheDestinationToComeBack)
{
    const std::string destination = m_home / "sorted";
    const std::string away = m_home / "sorted.away";
    MakeDirectory(destination);
    auto sieve = std::make_unique<PipedSieve>(
        SieveArguments({m_source.Path()}, destination, true, {"--watch", "--settle", "1"}), m_home / "err.txt");
    ASSERT_TRUE(sieve->ReadUntil("Watching for new items"));
    ASSERT_EQ(::rename(destination.c_str(), away.c_str()), 0);
    MakeDirectory(destination); // another folder at its path meanwhile
    WriteFile(m_source / "apple", "apple");
    ASSERT_TRUE(sieve->WaitFor([&] { return sieve->Out().find("is gone: it is looked for") != std::string::npos; }, 10))
        << sieve->Out();
    EXPECT_TRUE(Exists(m_source / "apple"));
    ASSERT_EQ(::rmdir(destination.c_str()), 0);
    ASSERT_EQ(::rename(away.c_str(), destination.c_str()), 0);
    ASSERT_TRUE(sieve->WaitFor([&] { return Exists(destination + "/A/apple"); }, 40)) << sieve->Out();
    EXPECT_FALSE(Exists(m_source / "apple"));
    EXPECT_EQ(Stop(*sieve), 130);
}

TEST_F(Watch, DownloadsAreTakenOnlyUnderTheirFinalNames)
{
    auto sieve = Start(true);
    WriteFile(m_source / "film.mkv.part", "film bytes");
    WriteFile(m_source / "setup.exe.crdownload", "setup bytes");
    WriteFile(m_source / "paper.pdf", "");                 // Firefox's placeholder...
    WriteFile(m_source / "paper.pdf.part", "paper bytes"); // ...while the data comes here
    sieve->ReadFor(3000);
    EXPECT_TRUE(FilesInBins(m_destination.Path()).empty()) << sieve->Out();
    ASSERT_EQ(::rename((m_source / "film.mkv.part").c_str(), (m_source / "film.mkv").c_str()), 0);
    ASSERT_EQ(::rename((m_source / "paper.pdf.part").c_str(), (m_source / "paper.pdf").c_str()), 0);
    ASSERT_TRUE(BinsHold(*sieve, 2, 15)) << sieve->Out();
    sieve->ReadFor(1500);
    EXPECT_EQ(FilesInBins(m_destination.Path()), (std::vector<std::string>{"F/film.mkv", "P/paper.pdf"}));
    EXPECT_EQ(ReadFile(m_destination / "P/paper.pdf"), "paper bytes");
    EXPECT_EQ(ListNames(m_source.Path()), std::vector<std::string>{"setup.exe.crdownload"});
    EXPECT_EQ(Stop(*sieve), 130);
}

TEST_F(Watch, EveryItemOfABurstIsSortedOnce)
{
    auto sieve = Start(true);
    constexpr int kBurst = 10000;
    for (int i = 0; i < kBurst; ++i)
        WriteFile(m_source / ("item" + std::to_string(i)), std::to_string(i));
    ASSERT_TRUE(BinsHold(*sieve, kBurst, 120)) << FilesInBins(m_destination.Path()).size();
    EXPECT_TRUE(ListNames(m_source.Path()).empty());
    EXPECT_EQ(Stop(*sieve), 130);
    EXPECT_EQ(FilesInBins(m_destination.Path()).size(), static_cast<std::size_t>(kBurst));
    EXPECT_NE(sieve->Out().find("Files processed: " + std::to_string(kBurst)), std::string::npos);
}

TEST_F(Watch, AQueueThatOverflowedIsListedAgain)
{
    std::ifstream queued("/proc/sys/fs/inotify/max_queued_events");
    int limit = 0;
    queued >> limit;
    if (limit <= 0 || limit >= 20000)
        GTEST_SKIP() << "the event queue holds " << limit << " events";
    ::setenv("KARVEL_TEST_PAUSE_AT", "watching", 1);
    auto sieve = Start(true);
    ASSERT_TRUE(sieve->WaitFor([&] { return sieve->Paused(); }, 30));
    constexpr int kArrivals = 20000;
    for (int i = 0; i < kArrivals; ++i)
        WriteFile(m_source / ("n" + std::to_string(i)), std::to_string(i));
    sieve->Signal(SIGCONT);
    ASSERT_TRUE(BinsHold(*sieve, kArrivals, 180)) << FilesInBins(m_destination.Path()).size();
    EXPECT_TRUE(ListNames(m_source.Path()).empty());
    EXPECT_NE(sieve->Out().find("the sources are listed again"), std::string::npos);
    EXPECT_EQ(Stop(*sieve), 130);
    EXPECT_EQ(FilesInBins(m_destination.Path()).size(), static_cast<std::size_t>(kArrivals));
}

TEST_F(Watch, ABinRemovedWhileWatchingIsMadeAgain)
{
    auto sieve = Start(false);
    WriteFile(m_source / "apple", "apple");
    ASSERT_TRUE(BinsHold(*sieve, 1, 15)) << sieve->Out();
    ASSERT_EQ(std::system(("rm -rf '" + m_destination / "A" + "'").c_str()), 0);
    WriteFile(m_source / "avocado", "avocado");
    ASSERT_TRUE(BinsHold(*sieve, 1, 15)) << sieve->Out();
    EXPECT_EQ(ReadFile(m_destination / "A/avocado"), "avocado");
    EXPECT_EQ(Stop(*sieve), 130);
}

TEST_F(Watch, AStopAmidABatchLeavesEachItemWholeInOnePlace)
{
    TempDir source("/dev/shm"); // across file systems: each file copied, then its source removed
    auto sieve = Start(true, source.Path());
    for (int i = 0; i < 300; ++i)
        WriteSizedFile(source / ("f" + std::to_string(i)), 256 * 1024, static_cast<unsigned>(i));
    ASSERT_TRUE(BinsHold(*sieve, 1, 30));
    EXPECT_EQ(Stop(*sieve), 130);
    EXPECT_NE(sieve->Out().find("Files processed: "), std::string::npos) << sieve->Out();
    // Each file in its source or in its bin, whole; none in both, none lost.
    std::size_t found = 0;
    for (int i = 0; i < 300; ++i) {
        const std::string name = "f" + std::to_string(i);
        const bool inSource = Exists(source / name);
        const bool inBin = Exists(m_destination / ("F/" + name));
        EXPECT_NE(inSource, inBin) << name;
        const std::string where = inSource ? source / name : m_destination / ("F/" + name);
        EXPECT_EQ(SizeOf(where), 256 * 1024) << name;
        found += inSource || inBin ? 1 : 0;
    }
    EXPECT_EQ(found, 300u);
}

TEST_F(Watch, IsUndoneOnlyOnceStoppedAndSinceAMoment)
{
    auto sieve = Start(true);
    WriteFile(m_source / "apple", "apple");
    WriteFile(m_source / "berry", "berry");
    ASSERT_TRUE(BinsHold(*sieve, 2, 15)) << sieve->Out();
    const std::string id = NewestRunId();
    const RunnerResult history = RunSieve({"--history"});
    EXPECT_NE(history.out.find("(watching)"), std::string::npos) << history.out;
    const RunnerResult early = RunSieve({"--undo", id, "--yes"});
    EXPECT_NE(early.exitCode, 0);
    EXPECT_NE(early.out.find("stop it first"), std::string::npos) << early.out;
    // A moment after the first items' batch, a whole second later.
    std::this_thread::sleep_for(1100ms);
    const std::string since = karvel::FormatRunTime(static_cast<std::int64_t>(std::time(nullptr)));
    std::this_thread::sleep_for(1100ms);
    WriteFile(m_source / "cherry", "cherry");
    ASSERT_TRUE(BinsHold(*sieve, 3, 15)) << sieve->Out();
    EXPECT_EQ(Stop(*sieve), 130);
    const RunnerResult undo = RunSieve({"--undo", id, "--since", since, "--yes"});
    EXPECT_EQ(undo.exitCode, 0) << undo.out << undo.err;
    EXPECT_EQ(ListNames(m_source.Path()), std::vector<std::string>{"cherry"});
    EXPECT_EQ(FilesInBins(m_destination.Path()), (std::vector<std::string>{"A/apple", "B/berry"}));
    EXPECT_FALSE(Exists(m_destination / "C")) << "the bin made for what went back";
    const RunnerResult rest = RunSieve({"--undo", id, "--yes"});
    EXPECT_EQ(rest.exitCode, 0) << rest.out;
    EXPECT_EQ(ListNames(m_source.Path()), (std::vector<std::string>{"apple", "berry", "cherry"}));
    EXPECT_TRUE(ListNames(m_destination.Path()).empty());
}

TEST_F(Watch, CopiesAreNotRepeatedAfterARestartAndAChangeReplacesItsOwnCopy)
{
    WriteFile(m_source / "apple", "first apple");
    auto sieve = Start(false);
    ASSERT_TRUE(BinsHold(*sieve, 1, 15)) << sieve->Out();
    EXPECT_EQ(Stop(*sieve), 130);

    auto again = Start(false);
    again->ReadFor(2500);
    WriteFile(m_source / "apple", "second apple, longer");
    ASSERT_TRUE(again->WaitFor([&] { return ReadFile(m_destination / "A/apple") == "second apple, longer"; }, 15))
        << again->Out();
    EXPECT_EQ(Stop(*again), 130);
    EXPECT_NE(again->Out().find("Files processed: 1\n"), std::string::npos) << again->Out();
    const auto trash = ListNames(m_home / "data/Trash/files/");
    ASSERT_EQ(trash.size(), 1u);
    EXPECT_EQ(ReadFile(m_home / ("data/Trash/files/" + trash[0])), "first apple");
}

} // namespace
