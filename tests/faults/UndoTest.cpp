// Runs taken back with karvel-sieve --undo: after the undo the sources and the destination
// are exactly as before the run (bytes, sizes, times, modes) and the Trash holds nothing of
// the run's; what cannot go back safely stays, and says why; an undo cut short finishes when
// given again.

#include "ContentManifest.h"
#include "FaultFixtures.h"
#include "TreeSnapshot.h"
#include "tests/support/ScratchMount.h"
#include "tests/support/TempDir.h"

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace karvel::test;

namespace {

// The paths the run's log says it kept replaced files in.
std::vector<std::string> KeptPaths(const RunnerResult& run)
{
    std::vector<std::string> paths;
    for (const auto& line : run.LogLines()) {
        const auto at = line.find(" is kept in ");
        if (at != std::string::npos && line.size() > at + 13)
            paths.push_back(line.substr(at + 12, line.size() - at - 13));
    }
    return paths;
}

bool HeldStill(int pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'T';
}

// A runner held at its test pause, then killed there.
RunnerResult RunKilledAt(const std::vector<std::string>& arguments, const std::string& pauseAt)
{
    ::setenv("KARVEL_TEST_PAUSE_AT", pauseAt.c_str(), 1);
    RunnerResult result = RunSieve(arguments, KillWhen([](const RunnerWatch& watch) { return HeldStill(watch.pid); }));
    ::unsetenv("KARVEL_TEST_PAUSE_AT");
    return result;
}

const std::vector<std::string> kUndo{"--undo", "--yes"};

// Journals and the home Trash of the test's own, so that nothing of a user's is touched.
class UndoFixture
{
protected:
    UndoFixture()
    {
        ::setenv("XDG_STATE_HOME", (m_home / "state").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (m_home / "data").c_str(), 1);
    }

    // Files of several times and modes, a folder with a sub-folder, awkward names.
    void MakeItems(const std::string& source, const std::string& prefix = "", int seed = 1, bool folder = true)
    {
        const auto file = [&](const std::string& name, unsigned mode) {
            WriteSizedFile(source + name, 3000 + 577 * seed, static_cast<unsigned>(seed));
            SetMode(source + name, mode);
            SetModifiedTime(source + name, 2015, 1 + seed % 12, 1 + seed % 28);
            ++seed;
        };
        for (const char* name : {"apple", "banana", "cherry", "date", "elder"})
            file(prefix + name, 0640);
        file(prefix + "run.sh", 0755);
        file(prefix + "odd\nname", 0600);
        file(prefix + "\xff\xfe-bytes", 0644);
        if (!folder)
            return;
        MakeDirectory(source + prefix + "kilo");
        MakeDirectory(source + prefix + "kilo/inner");
        file(prefix + "kilo/one", 0644);
        file(prefix + "kilo/inner/two", 0600);
        SetModifiedTime(source + prefix + "kilo/inner", 2015, 3, 3);
        SetModifiedTime(source + prefix + "kilo", 2015, 4, 4);
    }

    TempDir m_home;
};

struct RoundTrip
{
    const char* label;
    bool move;
    bool byDate;
    bool acrossFileSystems;    // sources on /dev/shm, the destination on the disk
    bool wholeSeconds = false; // the destination keeps times to the second (the copies' are cut)
};

void PrintTo(const RoundTrip& c, std::ostream* out)
{
    *out << c.label;
}

class UndoRoundTrip : public UndoFixture, public ::testing::TestWithParam<RoundTrip>
{
protected:
    void SetUp() override
    {
        if (GetParam().wholeSeconds)
            KARVEL_SKIP_UNLESS_ROOT("mount a disk image");
    }

    std::optional<ScratchMount> CoarseDisk() const
    {
        if (!GetParam().wholeSeconds || !IsRoot())
            return std::nullopt;
        MakeDirectory(m_images / "disk");
        std::optional<ScratchMount> disk(ScratchMount::WholeSecondTimes(m_images / "disk", m_images / "coarse.img"));
        MakeDirectory(m_images / "disk/dst"); // the disk's Trash beside the destination, not in it
        return disk;
    }

    TempDir m_first{GetParam().acrossFileSystems ? "/dev/shm" : ""};
    TempDir m_second{GetParam().acrossFileSystems ? "/dev/shm" : ""};
    TempDir m_images;
    std::optional<ScratchMount> m_coarseDisk{CoarseDisk()};
    TempDir m_destination{m_coarseDisk ? m_images / "disk/dst" : ""};
};

TEST_P(UndoRoundTrip, SourcesDestinationAndTrashAsBefore)
{
    const RoundTrip& c = GetParam();
    MakeItems(m_first.Path());
    // Clashes: a second source with the names of the first (other bytes), and a bin that
    // holds one already.
    MakeItems(m_second.Path(), "", 100, false);
    const timespec fraction[2] = {{1420070400, 123456789}, {1420070400, 123456789}}; // a coarse disk cuts it
    ASSERT_EQ(::utimensat(AT_FDCWD, (m_second / "banana").c_str(), fraction, 0), 0);
    const std::string bin = c.byDate ? "2015" : "A";
    MakeDirectory(m_destination / bin);
    WriteFile(m_destination / bin + "/apple", "the bin's own apple, older than the run");
    SetModifiedTime(m_destination / bin + "/apple", 2010, 5, 5);
    MakeDirectory(m_destination / "Z");
    WriteFile(m_destination / "Z/zulu", "an unrelated file");

    const auto sources = TakeSnapshot(m_first.Path());
    const auto seconds = TakeSnapshot(m_second.Path());
    const auto destination = TakeSnapshot(m_destination.Path(), false);
    std::vector<std::string> extra;
    if (c.byDate)
        extra = {"--by", "date", "--mask", "yyyy"};
    const RunnerResult run =
        RunSieve(SieveArguments({m_first.Path(), m_second.Path()}, m_destination.Path(), c.move, extra));
    ASSERT_NE(Differences(destination, TakeSnapshot(m_destination.Path(), false)), "") << run.out << run.err;
    const std::vector<std::string> kept = KeptPaths(run);
    EXPECT_EQ(kept.size(), c.move ? 0u : 1u)
        << run.out; // the bin's apple, once: the second source's replaces the run's own

    const RunnerResult undo = RunSieve(kUndo);
    EXPECT_EQ(undo.exitCode, 0) << undo.out << undo.err;
    EXPECT_EQ(Differences(sources, TakeSnapshot(m_first.Path())), "") << run.out << undo.out;
    EXPECT_EQ(Differences(seconds, TakeSnapshot(m_second.Path())), "") << run.out << undo.out;
    EXPECT_EQ(Differences(destination, TakeSnapshot(m_destination.Path(), false)), "") << run.out << undo.out;
    for (const auto& path : kept)
        EXPECT_FALSE(Exists(path)) << path;
    EXPECT_EQ(ListNames(m_home / "data/Trash/info"), std::vector<std::string>{});

    // Twice: nothing changes the second time.
    const RunnerResult again = RunSieve(kUndo);
    EXPECT_EQ(again.exitCode, 0) << again.out << again.err;
    EXPECT_EQ(Differences(sources, TakeSnapshot(m_first.Path())), "") << again.out;
    EXPECT_EQ(Differences(destination, TakeSnapshot(m_destination.Path(), false)), "") << again.out;
}

INSTANTIATE_TEST_SUITE_P(
    Undo, UndoRoundTrip,
    ::testing::Values(RoundTrip{"CopyByLetter", false, false, false}, RoundTrip{"MoveByLetter", true, false, false},
                      RoundTrip{"CopyByDate", false, true, false}, RoundTrip{"MoveByDate", true, true, false},
                      RoundTrip{"CopyByLetterAcross", false, false, true},
                      RoundTrip{"MoveByLetterAcross", true, false, true},
                      RoundTrip{"CopyByDateAcross", false, true, true}, RoundTrip{"MoveByDateAcross", true, true, true},
                      RoundTrip{"CopyOntoWholeSeconds", false, false, false, true}),
    [](const auto& test) { return std::string(test.param.label); });

// What the user did between the run and its undo; the item stays, and says why.
struct Conflict
{
    const char* label;
    bool move;
    const char* change; // a shell-free description, done by Change()
    const char* why;
};

void PrintTo(const Conflict& c, std::ostream* out)
{
    *out << c.label;
}

class UndoConflict : public UndoFixture, public ::testing::TestWithParam<Conflict>
{
protected:
    void Change(const std::string& what)
    {
        if (what == "source-taken")
            WriteFile(m_source / "banana", "a new banana under the old name");
        else if (what == "bin-edited")
            WriteFile(m_destination / "B/banana", "edited in the bin");
        else if (what == "source-edited")
            WriteFile(m_source / "banana", "the original, edited since");
        else if (what == "source-gone")
            ::unlink((m_source / "banana").c_str());
    }

    TempDir m_source;
    TempDir m_destination;
};

TEST_P(UndoConflict, LeftWithItsReasonTheRestGoesBack)
{
    const Conflict& c = GetParam();
    MakeItems(m_source.Path());
    const auto before = TakeSnapshot(m_source.Path());
    RunSieve(SieveArguments({m_source.Path()}, m_destination.Path(), c.move));
    Change(c.change);
    const std::string bananaInBin = ReadFile(m_destination / "B/banana");

    const RunnerResult undo = RunSieve(kUndo);
    EXPECT_EQ(undo.exitCode, 1) << undo.out;
    EXPECT_TRUE(undo.out.find(std::string("Left banana in ") + m_destination.Path() + "B: " + c.why) !=
                std::string::npos)
        << undo.out;
    EXPECT_EQ(ReadFile(m_destination / "B/banana"), bananaInBin); // never destroyed
    auto after = TakeSnapshot(m_source.Path());
    auto expected = before;
    expected.erase("banana");
    after.erase("banana");
    EXPECT_EQ(Differences(expected, after), "") << undo.out;
}

INSTANTIATE_TEST_SUITE_P(
    Undo, UndoConflict,
    ::testing::Values(Conflict{"MovedNameTakenAgain", true, "source-taken", "its name is taken again in the source"},
                      Conflict{"MovedItemChanged", true, "bin-edited", "it changed since the run"},
                      Conflict{"CopiedSourceEdited", false, "source-edited", "its source is gone or changed"},
                      Conflict{"CopiedSourceGone", false, "source-gone", "its source is gone or changed"},
                      Conflict{"CopyEdited", false, "bin-edited", "it changed since the run"}),
    [](const auto& test) { return std::string(test.param.label); });

// A run or an undo killed part way: the undo (again) brings everything back.
struct Killed
{
    const char* label;
    bool move;
    bool acrossFileSystems;
    const char* runPause;  // the run killed here, or nullptr
    const char* undoPause; // the undo killed here, or nullptr
};

void PrintTo(const Killed& c, std::ostream* out)
{
    *out << c.label;
}

class UndoKilled : public UndoFixture, public ::testing::TestWithParam<Killed>
{
protected:
    TempDir m_source{GetParam().acrossFileSystems ? "/dev/shm" : ""};
    TempDir m_destination;
};

TEST_P(UndoKilled, UndoAgainFinishes)
{
    const Killed& c = GetParam();
    for (int i = 0; i < 40; ++i) {
        const std::string name = std::string(1, static_cast<char>('a' + i % 26)) + "-item" + std::to_string(i);
        WriteSizedFile(m_source / name, 20000 + 613 * i, static_cast<unsigned>(i + 7));
        SetModifiedTime(m_source / name, 2016, 1 + i % 12, 1 + i % 28);
    }
    MakeItems(m_source.Path(), "z-");
    const auto sources = TakeSnapshot(m_source.Path());
    const auto destination = TakeSnapshot(m_destination.Path(), false);
    const auto arguments = SieveArguments({m_source.Path()}, m_destination.Path(), c.move);
    const RunnerResult run = c.runPause ? RunKilledAt(arguments, c.runPause) : RunSieve(arguments);
    if (c.runPause) {
        EXPECT_TRUE(run.killed) << run.out << run.err;
    }

    if (c.undoPause) {
        const RunnerResult killed = RunKilledAt(kUndo, c.undoPause);
        EXPECT_TRUE(killed.killed) << killed.out << killed.err;
    }
    const RunnerResult undo = RunSieve(kUndo);
    EXPECT_EQ(undo.exitCode, 0) << undo.out << undo.err;
    EXPECT_EQ(Differences(sources, TakeSnapshot(m_source.Path())), "") << run.out << undo.out;
    // A run killed before its cleanup leaves the bins it made: the undo removes them too.
    EXPECT_EQ(Differences(destination, TakeSnapshot(m_destination.Path(), false)), "") << undo.out;
}

INSTANTIATE_TEST_SUITE_P(Undo, UndoKilled,
                         ::testing::Values(Killed{"MoveRunKilled", true, false, "named", nullptr},
                                           Killed{"MoveRunKilledAcross", true, true, "source-removed:20", nullptr},
                                           Killed{"CopyRunKilled", false, false, "named", nullptr},
                                           Killed{"MoveUndoKilled", true, false, nullptr, "item-undone:15"},
                                           Killed{"MoveUndoKilledAcross", true, true, nullptr, "source-removed:10"},
                                           Killed{"CopyUndoKilled", false, true, nullptr, "item-undone:15"}),
                         [](const auto& test) { return std::string(test.param.label); });

// A copied folder merged into a folder of that name in the bin: what stood there is never
// lost, and the undo leaves the bin exactly as before.
struct MergedCopy
{
    const char* label;
    bool sourcesAcross;     // sources on /dev/shm
    bool destinationAcross; // the bin on /dev/shm: its Trash at that file system's top
};

void PrintTo(const MergedCopy& c, std::ostream* out)
{
    *out << c.label;
}

class UndoMergedCopy : public UndoFixture, public ::testing::TestWithParam<MergedCopy>
{
protected:
    TempDir m_first{GetParam().sourcesAcross ? "/dev/shm" : ""};
    TempDir m_second{GetParam().sourcesAcross ? "/dev/shm" : ""};
    TempDir m_destination{GetParam().destinationAcross ? "/dev/shm" : ""};
};

TEST_P(UndoMergedCopy, OldFilesKeptThenTheBinAsBefore)
{
    const std::string from = m_first / "kilo/";
    const std::string bin = m_destination / "K/kilo/";
    for (const auto& folder : {from, from + "sub", m_destination / "K", bin})
        MakeDirectory(folder);
    const auto file = [](const std::string& path, const std::string& text, unsigned mode, int day) {
        WriteFile(path, text);
        SetMode(path, mode);
        SetModifiedTime(path, 2016, 6, day);
    };
    file(from + "same", "identical on both sides", 0640, 1);
    file(bin + "same", "identical on both sides", 0640, 1);
    file(from + "differ", "the source's version", 0644, 2);
    file(bin + "differ", "the bin's older version", 0600, 3);
    file(from + "locked", "the source's locked", 0644, 4);
    file(bin + "locked", "nobody may write this", 0444, 5);
    file(bin + "bin-only", "only in the bin", 0644, 6);
    file(from + "new", "new in the bin", 0644, 7);
    file(from + "sub/deep", "in a folder the bin lacks", 0644, 8);
    // A second source's kilo: its "new" replaces the run's own without keeping it.
    MakeDirectory(m_second / "kilo");
    file(m_second / "kilo/new", "the second source's new", 0644, 9);
    struct stat sameBefore;
    ::lstat((bin + "same").c_str(), &sameBefore);

    const auto sources = TakeSnapshot(m_first.Path());
    const auto destination = TakeSnapshot(m_destination.Path(), false);
    const RunnerResult run = RunSieve(SieveArguments({m_first.Path(), m_second.Path()}, m_destination.Path(), false));
    EXPECT_NE(run.out.find("CopyFile Error (Access Denied) on kilo/locked"), std::string::npos) << run.out;
    EXPECT_EQ(ReadFile(bin + "locked"), "nobody may write this");
    EXPECT_EQ(ReadFile(bin + "differ"), "the source's version");
    EXPECT_EQ(ReadFile(bin + "new"), "the second source's new");
    EXPECT_EQ(ReadFile(bin + "sub/deep"), "in a folder the bin lacks");
    EXPECT_EQ(ReadFile(bin + "bin-only"), "only in the bin");
    struct stat sameAfter;
    ::lstat((bin + "same").c_str(), &sameAfter);
    EXPECT_EQ(sameAfter.st_ino, sameBefore.st_ino); // left as it was
    const std::vector<std::string> kept = KeptPaths(run);
    ASSERT_EQ(kept.size(), 1u) << run.out;
    EXPECT_EQ(ReadFile(kept[0]), "the bin's older version");
    const std::string trash = kept[0].substr(0, kept[0].rfind("/files/"));
    const std::string info = trash + "/info/" + kept[0].substr(kept[0].rfind('/') + 1) + ".trashinfo";
    EXPECT_NE(ReadFile(info).find("Path="), std::string::npos) << info;

    const RunnerResult undo = RunSieve(kUndo);
    EXPECT_EQ(undo.exitCode, 0) << run.out << undo.out << undo.err;
    EXPECT_EQ(Differences(destination, TakeSnapshot(m_destination.Path(), false)), "") << run.out << undo.out;
    EXPECT_EQ(Differences(sources, TakeSnapshot(m_first.Path())), "") << undo.out;
    EXPECT_FALSE(Exists(kept[0]));
    EXPECT_FALSE(Exists(info));

    const RunnerResult again = RunSieve(kUndo);
    EXPECT_EQ(again.exitCode, 0) << again.out << again.err;
    EXPECT_EQ(Differences(destination, TakeSnapshot(m_destination.Path(), false)), "") << again.out;
}

INSTANTIATE_TEST_SUITE_P(Undo, UndoMergedCopy,
                         ::testing::Values(MergedCopy{"OneFileSystem", false, false},
                                           MergedCopy{"SourcesAcross", true, false},
                                           MergedCopy{"BinAcross", false, true}),
                         [](const auto& test) { return std::string(test.param.label); });

class UndoFacts : public UndoFixture, public ::testing::Test
{
protected:
    TempDir m_source;
    TempDir m_destination;
};

// The bin already holds the same file: it is left as it was, counted as copied, and stays.
TEST_F(UndoFacts, IdenticalFileFoundInPlaceStaysThroughTheUndo)
{
    MakeItems(m_source.Path());
    MakeDirectory(m_destination / "A");
    WriteSizedFile(m_destination / "A/apple", 3000 + 577, 1);
    SetMode(m_destination / "A/apple", 0640);
    SetModifiedTime(m_destination / "A/apple", 2015, 2, 2);
    struct stat before;
    ::lstat((m_destination / "A/apple").c_str(), &before);

    const RunnerResult run = RunSieve(SieveArguments({m_source.Path()}, m_destination.Path(), false));
    EXPECT_EQ(run.exitCode, 0) << run.out;
    struct stat after;
    ::lstat((m_destination / "A/apple").c_str(), &after);
    EXPECT_EQ(after.st_ino, before.st_ino); // not rewritten
    EXPECT_EQ(KeptPaths(run), std::vector<std::string>{});

    EXPECT_EQ(RunSieve(kUndo).exitCode, 0);
    EXPECT_TRUE(Exists(m_destination / "A/apple"));
    EXPECT_FALSE(Exists(m_destination / "B"));
}

// A file a merged copy put there and the user edited since stays, and says why; the rest of
// the merge goes back, the kept file too.
TEST_F(UndoFacts, MergedCopyEditedSinceStaysTheRestGoesBack)
{
    const std::string bin = m_destination / "K/kilo/";
    for (const auto& folder : {m_source / "kilo", m_destination / "K", bin})
        MakeDirectory(folder);
    WriteFile(m_source / "kilo/differ", "the source's version");
    WriteFile(bin + "differ", "the bin's older version");
    WriteFile(m_source / "kilo/new", "new in the bin");
    WriteFile(m_source / "kilo/other", "another new one");
    const RunnerResult run = RunSieve(SieveArguments({m_source.Path()}, m_destination.Path(), false));
    EXPECT_EQ(run.exitCode, 0) << run.out;
    WriteFile(bin + "new", "edited in the bin since");

    const RunnerResult undo = RunSieve(kUndo);
    EXPECT_EQ(undo.exitCode, 1) << undo.out;
    EXPECT_NE(undo.out.find("Left new in " + m_destination / "K/kilo: its copy or its source changed since the run"),
              std::string::npos)
        << undo.out;
    EXPECT_EQ(ReadFile(bin + "new"), "edited in the bin since");
    EXPECT_EQ(ReadFile(bin + "differ"), "the bin's older version");
    EXPECT_FALSE(Exists(bin + "other"));
    EXPECT_EQ(ListNames(m_home / "data/Trash/info"), std::vector<std::string>{});
}

// A move merged part of a folder into one of its name in the bin (a file there may not be
// replaced): the undo cannot tell what it moved there from what stood there, so it leaves the
// folder, and says so, rather than count it as back.
TEST_F(UndoFacts, PartlyMergedMoveGoesBackEntryByEntry)
{
    const std::string bin = m_destination / "K/kilo/";
    for (const auto& folder : {m_source / "kilo", m_destination / "K", bin})
        MakeDirectory(folder);
    WriteFile(m_source / "kilo/moved", "went into the bin's folder");
    WriteFile(m_source / "kilo/clash", "the source's clash");
    WriteFile(bin + "clash", "the bin's clash");
    const Snapshot source = TakeSnapshot(m_source.Path());
    const RunnerResult run = RunSieve(SieveArguments({m_source.Path()}, m_destination.Path(), true));
    EXPECT_EQ(run.exitCode, 1) << run.out;
    EXPECT_EQ(ReadFile(bin + "moved"), "went into the bin's folder");

    const RunnerResult undo = RunSieve(kUndo);
    EXPECT_EQ(undo.exitCode, 0) << undo.out;
    EXPECT_EQ(Differences(source, TakeSnapshot(m_source.Path())), "") << undo.out;
    EXPECT_EQ(ListNames(bin), std::vector<std::string>{"clash"});
    EXPECT_EQ(ReadFile(bin + "clash"), "the bin's clash");
}

// No journal can be written: the run goes on, and says so once in the log and on stderr.
TEST_F(UndoFacts, WithoutAJournalTheRunGoesOnAndSaysSo)
{
    WriteFile(m_home / "state", "a file where the state folder should be");
    MakeItems(m_source.Path());
    const RunnerResult run = RunSieve(SieveArguments({m_source.Path()}, m_destination.Path(), true));
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_TRUE(ListNames(m_source.Path()).empty());
    EXPECT_NE(run.err.find("this run cannot be undone"), std::string::npos) << run.err;
    EXPECT_NE(run.out.find("this run cannot be undone"), std::string::npos) << run.out;
    EXPECT_EQ(RunSieve(kUndo).exitCode, 2); // nothing to undo
}

// The journal's disk fills up during the run: the run goes on without undo and says so once;
// an undo takes back what the journal holds and nothing is lost.
TEST_F(UndoFacts, AJournalThatFillsItsDiskStopsTheUndoNotTheRun)
{
    KARVEL_SKIP_UNLESS_ROOT("mount a tmpfs");
    TempDir state;
    const ScratchMount mount = ScratchMount::Tmpfs(state.Path(), 32 << 10);
    ::setenv("XDG_STATE_HOME", state.Path().c_str(), 1);
    constexpr int kItems = 600;
    for (int i = 0; i < kItems; ++i)
        WriteFile(m_source / ("item-with-a-long-name-" + std::to_string(i)), std::to_string(i));

    const RunnerResult run = RunSieve(SieveArguments({m_source.Path()}, m_destination.Path(), true));
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_TRUE(ListNames(m_source.Path()).empty());
    const auto warned = [](const std::string& text) {
        std::size_t count = 0;
        for (auto at = text.find("cannot be undone"); at != std::string::npos;
             at = text.find("cannot be undone", at + 1))
            ++count;
        return count;
    };
    EXPECT_EQ(warned(run.err), 1u) << run.err;
    EXPECT_EQ(warned(run.out), 1u) << run.out;

    const RunnerResult undo = RunSieve(kUndo);
    EXPECT_EQ(undo.exitCode, 0) << undo.out << undo.err;
    const std::size_t back = ListNames(m_source.Path()).size();
    EXPECT_GT(back, 0u);
    EXPECT_LT(back, static_cast<std::size_t>(kItems));
    EXPECT_EQ(back + ListNames(m_destination / "I").size(), static_cast<std::size_t>(kItems));
}

// On a file system where the user may make no Trash at the top, the replaced file is kept in
// the destination's hidden folder, the log says where, and the undo brings it back from there.
TEST_F(UndoFacts, WithoutATrashTheOldFileIsKeptInTheDestination)
{
    KARVEL_SKIP_UNLESS_ROOT("mount a tmpfs and run as nobody");
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    TempDir top;
    const ScratchMount mount = ScratchMount::Tmpfs(top.Path(), 8 << 20);
    ::chmod(top.Path().c_str(), 0755); // only root may write at the top
    // And a copied folder merged into the bin's, its older file deep inside.
    for (const char* folder :
         {"src", "dst", "dst/A", "state", "src/kilo", "src/kilo/sub", "dst/K", "dst/K/kilo", "dst/K/kilo/sub"}) {
        MakeDirectory(top / folder);
        ASSERT_EQ(::chown((top / folder).c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    }
    for (const auto& [path, text] : {std::pair{"src/apple", "the new apple"},
                                     {"dst/A/apple", "the old apple"},
                                     {"src/kilo/sub/deep", "the new deep"},
                                     {"dst/K/kilo/sub/deep", "the old deep"}}) {
        WriteFile(top / path, text);
        ASSERT_EQ(::chown((top / path).c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    }
    ::setenv("XDG_STATE_HOME", (top / "state").c_str(), 1);

    const RunnerResult run = RunSieve(SieveArguments({top / "src"}, top / "dst", false), AsNobody());
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    const std::vector<std::string> kept = KeptPaths(run);
    ASSERT_EQ(kept.size(), 2u) << run.out;
    for (const auto& path : kept)
        EXPECT_EQ(path.rfind(top / "dst/.karvel-replaced/", 0), 0u) << path;
    const bool appleFirst = kept[0].substr(kept[0].size() - 8) == "/A/apple";
    const std::string apple = appleFirst ? kept[0] : kept[1];
    const std::string deep = appleFirst ? kept[1] : kept[0];
    EXPECT_EQ(ReadFile(apple), "the old apple");
    EXPECT_EQ(ReadFile(top / "dst/A/apple"), "the new apple");
    EXPECT_EQ(deep.substr(deep.size() - 16), "/K/kilo/sub/deep") << deep; // its place below the bin kept
    EXPECT_EQ(ReadFile(deep), "the old deep");
    EXPECT_EQ(ReadFile(top / "dst/K/kilo/sub/deep"), "the new deep");

    RunnerOptions asNobody = AsNobody();
    const RunnerResult undo = RunSieve(kUndo, asNobody);
    EXPECT_EQ(undo.exitCode, 0) << undo.out << undo.err;
    EXPECT_EQ(ReadFile(top / "dst/A/apple"), "the old apple");
    EXPECT_EQ(ReadFile(top / "dst/K/kilo/sub/deep"), "the old deep");
    EXPECT_EQ(ListNames(top / "dst"), (std::vector<std::string>{"A", "K"})); // the hidden folder went too
}

// --history lists the newest first; --dry-run with --undo changes nothing; no terminal and no
// --yes refuses.
TEST_F(UndoFacts, HistoryDryRunAndTheQuestion)
{
    MakeItems(m_source.Path());
    TempDir other;
    MakeItems(other.Path(), "z-", 50);
    RunSieve(SieveArguments({m_source.Path()}, m_destination.Path(), false, {"--dry-run"})); // keeps none
    RunSieve(SieveArguments({m_source.Path()}, m_destination.Path(), false));
    RunSieve(SieveArguments({other.Path()}, m_destination.Path(), true));
    const RunnerResult history = RunSieve({"--history"});
    ASSERT_EQ(history.exitCode, 0);
    EXPECT_EQ(std::count(history.out.begin(), history.out.end(), '\n'), 2) << history.out;
    const auto move = history.out.find(" move by smart ");
    const auto copy = history.out.find(" copy by smart ");
    EXPECT_TRUE(move != std::string::npos && copy != std::string::npos && move < copy) << history.out;

    const auto destination = TakeSnapshot(m_destination.Path(), false);
    const RunnerResult dry = RunSieve({"--undo", "--dry-run"});
    EXPECT_EQ(dry.exitCode, 0) << dry.out;
    EXPECT_NE(dry.out.find("Would move back z-apple -> " + other.Path().substr(0, other.Path().size() - 1)),
              std::string::npos)
        << dry.out;
    EXPECT_EQ(Differences(destination, TakeSnapshot(m_destination.Path(), false)), "");
    EXPECT_EQ(RunSieve({"--undo"}).exitCode, 2);
    EXPECT_EQ(Differences(destination, TakeSnapshot(m_destination.Path(), false)), "");
}

} // namespace
