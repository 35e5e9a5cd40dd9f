// An undo never acts outside the job and never loses what its journal holds: a folder the
// journal names that is now another one (or a link) is refused, a damaged journal line fails
// the undo without cutting anything away, a journal still locked by its run is left alone,
// and a journal folder others could write in is not used at all.

#include "FaultFixtures.h"
#include "TreeSnapshot.h"
#include "core/engine/journal/JournalFormat.h"
#include "core/engine/journal/RunJournal.h"
#include "core/engine/transfer/TreeWalk.h"
#include "core/engine/transfer/UniqueFd.h"
#include "tests/support/TempDir.h"

#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace karvel::test;
using karvel::transfer::UniqueFd;

namespace {

const std::vector<std::string> kUndo{"--undo", "--yes"};

class UndoSafety : public ::testing::Test
{
protected:
    UndoSafety()
    {
        ::setenv("XDG_STATE_HOME", (m_home / "state").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (m_home / "data").c_str(), 1);
    }

    std::string Runs() const { return m_home / "state/karvel/runs"; }
    // The one journal the run kept.
    std::string JournalFile() const
    {
        const auto ids = karvel::journal::ListJournalIds(Runs());
        return ids.size() == 1 ? karvel::journal::JournalPath(Runs(), ids[0]) : std::string();
    }
    void MakeFiles(int count)
    {
        for (int i = 1; i <= count; ++i)
            WriteSizedFile(m_source / ("apple" + std::to_string(i)), 1000 + 37 * i, static_cast<unsigned>(i));
    }

    TempDir m_home;
    TempDir m_source;
    TempDir m_destination;
};

// One flipped byte amid six item records: the five sound ones go back, the damaged line is
// named, the undo fails, and the journal keeps every byte it had.
TEST_F(UndoSafety, ADamagedLineFailsTheUndoTheRestGoesBackNothingIsCut)
{
    MakeFiles(6);
    const auto before = TakeSnapshot(m_source.Path());
    ASSERT_EQ(RunSieve(SieveArguments({m_source.Path()}, m_destination.Path(), true)).exitCode, 0);
    const std::string path = JournalFile();
    std::string text = ReadFile(path);
    // A byte of the third item record's name flipped; its line counted from 1.
    int line = 0;
    std::size_t third = std::string::npos;
    for (std::size_t at = 0, items = 0; items < 3 && at < text.size(); at = text.find('\n', at) + 1) {
        ++line;
        if (text.compare(at, 2, "I ") == 0 && ++items == 3)
            third = at;
    }
    ASSERT_NE(third, std::string::npos) << text;
    const std::size_t flip = text.find("apple", third);
    text[flip] = static_cast<char>(text[flip] ^ 0x01);
    WriteFile(path, text);

    const RunnerResult history = RunSieve({"--history"});
    EXPECT_NE(history.out.find("(damaged)"), std::string::npos) << history.out;
    const RunnerResult undo = RunSieve(kUndo);
    EXPECT_EQ(undo.exitCode, 1) << undo.out;
    EXPECT_NE(undo.out.find("is damaged at line " + std::to_string(line) + ":"), std::string::npos) << undo.out;
    EXPECT_EQ(ReadFile(path).substr(0, text.size()), text); // nothing cut away
    // Nothing lost: five back in the source, the one the damaged line named still in its bin.
    auto back = TakeSnapshot(m_source.Path());
    EXPECT_EQ(back.size(), 5u) << undo.out;
    for (const auto& [name, state] : before) {
        if (back.count(name) == 0)
            back[name] = TakeSnapshot(m_destination / "A").at(name);
    }
    EXPECT_EQ(Differences(before, back), "") << undo.out;
}

// A run that holds its journal locked is still going: the history says so, an undo refuses it
// and pruning keeps it.
TEST_F(UndoSafety, ALockedJournalIsARunStillGoing)
{
    MakeFiles(2);
    ASSERT_EQ(RunSieve(SieveArguments({m_source.Path()}, m_destination.Path(), false)).exitCode, 0);
    const std::string path = JournalFile();
    const auto destination = TakeSnapshot(m_destination.Path());
    {
        const UniqueFd held{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
        ASSERT_EQ(::flock(held.fd, LOCK_EX), 0);
        EXPECT_NE(RunSieve({"--history"}).out.find("(running)"), std::string::npos);
        const RunnerResult undo = RunSieve(kUndo);
        EXPECT_EQ(undo.exitCode, 1) << undo.out;
        EXPECT_NE(undo.out.find("is still running: it is not undone."), std::string::npos) << undo.out;
        karvel::journal::PruneJournals(Runs(), 0, 0);
        EXPECT_TRUE(Exists(path));
        EXPECT_EQ(Differences(destination, TakeSnapshot(m_destination.Path())), "") << undo.out;
    }
    EXPECT_EQ(RunSieve(kUndo).exitCode, 0);
}

// A journal of format 1, as earlier versions wrote it, is listed and undone.
TEST_F(UndoSafety, AFormatOneJournalIsStillUndone)
{
    using karvel::journal::EncodeRecord;
    WriteFile(m_source / "apple", "moved by an earlier version");
    MakeDirectory(m_destination / "A");
    ASSERT_EQ(::rename((m_source / "apple").c_str(), (m_destination / "A/apple").c_str()), 0);
    struct stat st;
    ASSERT_EQ(::lstat((m_destination / "A/apple").c_str(), &st), 0);
    const auto number = [](auto value) { return std::to_string(value); };
    const std::string journal =
        EncodeRecord({"karvel-run", "1", "1700000000", "old", "move", "smart", "", "", "-f", m_destination.Path()}) +
        EncodeRecord({"S", m_source.Path()}) + EncodeRecord({"B", "A"}) +
        EncodeRecord({"I", "1", "f", "m", m_source / "apple", m_destination / "A/apple", number(st.st_dev),
                      number(st.st_ino), number(st.st_size), number(st.st_mtim.tv_sec), number(st.st_mtim.tv_nsec),
                      "p"});
    MakeDirectory(m_home / "state");
    MakeDirectory(m_home / "state/karvel");
    MakeDirectory(Runs());
    ::chmod(Runs().c_str(), 0700);
    WriteFile(Runs() + "/20231114-221320-00.journal", journal);

    EXPECT_NE(RunSieve({"--history"}).out.find("20231114-221320-00"), std::string::npos);
    const RunnerResult undo = RunSieve(kUndo);
    EXPECT_EQ(undo.exitCode, 0) << undo.out;
    EXPECT_EQ(ReadFile(m_source / "apple"), "moved by an earlier version");
    EXPECT_EQ(ListNames(m_destination.Path()), std::vector<std::string>{});
}

// A journal folder others could write in or that leads elsewhere is not used: the run goes on
// without a journal and says why; nothing is written into that folder.
struct BadFolder
{
    const char* label;
    const char* make; // what stands at the journal folder's place
    const char* why;
};

void PrintTo(const BadFolder& c, std::ostream* out)
{
    *out << c.label;
}

class JournalFolderRefused : public UndoSafety, public ::testing::WithParamInterface<BadFolder>
{
};

TEST_P(JournalFolderRefused, NoJournalTheRunSaysWhy)
{
    const BadFolder& c = GetParam();
    KARVEL_SKIP_UNLESS_ROOT("give the journal folder to another uid");
    TempDir elsewhere;
    MakeDirectory(m_home / "state");
    MakeDirectory(m_home / "state/karvel");
    const std::string make = c.make;
    std::string looked = Runs();
    if (make == "link") {
        ASSERT_EQ(::symlink(elsewhere.Path().c_str(), Runs().c_str()), 0);
        looked = elsewhere.Path();
    } else {
        MakeDirectory(Runs());
        ::chmod(Runs().c_str(), make == "open" ? 0777 : 0700);
        if (make == "other") {
            ASSERT_EQ(::chown(Runs().c_str(), 65534, 65534), 0);
        }
    }
    const auto folder = TakeSnapshot(looked);
    MakeFiles(2);
    const RunnerResult run = RunSieve(SieveArguments({m_source.Path()}, m_destination.Path(), true));
    EXPECT_EQ(run.exitCode, 0) << run.out;
    EXPECT_NE(run.err.find("No run journal (" + Runs() + c.why), std::string::npos) << run.err;
    EXPECT_EQ(Differences(folder, TakeSnapshot(looked)), "");
}

INSTANTIATE_TEST_SUITE_P(Undo, JournalFolderRefused,
                         ::testing::Values(BadFolder{"OwnedByAnother", "other", " belongs to another user (uid 65534)"},
                                           BadFolder{"OpenToOthers", "open",
                                                     " is not closed to others (mode 0777, not 0700)"},
                                           BadFolder{"ALink", "link", " is a link"}),
                         [](const auto& test) { return std::string(test.param.label); });

// A folder of the job replaced by a link to a private folder between the run and its undo:
// nothing goes into (or out of) the private folder, and nothing of the job is lost.
struct Swapped
{
    const char* label;
    const char* which; // "source", "destination" or "bin"
    const char* says;
};

void PrintTo(const Swapped& c, std::ostream* out)
{
    *out << c.label;
}

class UndoSwappedFolder : public UndoSafety, public ::testing::WithParamInterface<Swapped>
{
};

TEST_P(UndoSwappedFolder, NothingMovesIntoThePrivateFolder)
{
    const Swapped& c = GetParam();
    TempDir secret;
    WriteFile(secret / "apple1", "the private folder's own apple1");
    MakeFiles(3);
    ASSERT_EQ(RunSieve(SieveArguments({m_source.Path()}, m_destination.Path(), true)).exitCode, 0);
    const std::string which = c.which;
    std::string swapped = which == "source" ? m_source.Path()
                          : which == "bin"  ? m_destination / "A"
                                            : m_destination.Path();
    while (swapped.back() == '/')
        swapped.pop_back();
    ASSERT_EQ(::rename(swapped.c_str(), (swapped + ".old").c_str()), 0);
    ASSERT_EQ(::symlink(secret.Path().c_str(), swapped.c_str()), 0);
    const auto privateBefore = TakeSnapshot(secret.Path());
    const auto movedBefore = TakeSnapshot(which == "destination" ? swapped + ".old" : m_destination.Path());

    const RunnerResult undo = RunSieve(kUndo);
    EXPECT_EQ(undo.exitCode, 1) << undo.out;
    EXPECT_NE(undo.out.find(c.says), std::string::npos) << undo.out;
    EXPECT_EQ(Differences(privateBefore, TakeSnapshot(secret.Path())), "") << undo.out;
    EXPECT_EQ(Differences(movedBefore, TakeSnapshot(which == "destination" ? swapped + ".old" : m_destination.Path())),
              "")
        << undo.out;
    ::unlink(swapped.c_str());
    ::rename((swapped + ".old").c_str(), swapped.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Undo, UndoSwappedFolder,
    ::testing::Values(Swapped{"Source", "source", "is another folder than the one the run worked in."},
                      Swapped{"Destination", "destination", "Nothing is undone: the destination "},
                      Swapped{"Bin", "bin", "its bin A is a link or no folder now: it is not followed."}),
    [](const auto& test) { return std::string(test.param.label); });

// A copied chain of 3,000 folders, far past the path length limit, is undone.
TEST_F(UndoSafety, ACopiedChainOfThreeThousandFoldersIsUndone)
{
    constexpr int kLevels = 3000;
    MakeDirectory(m_source / "Deep");
    {
        UniqueFd at{::open((m_source / "Deep").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
        for (int level = 1; level < kLevels; ++level) {
            ASSERT_EQ(::mkdirat(at.fd, "d", 0755), 0);
            at = UniqueFd{::openat(at.fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
        }
        const UniqueFd file{::openat(at.fd, "bottom.txt", O_WRONLY | O_CREAT | O_CLOEXEC, 0644)};
        ASSERT_EQ(::write(file.fd, "deep", 4), 4);
    }
    const RunnerResult run = RunSieve(SieveArguments({m_source.Path()}, m_destination.Path(), false));
    ASSERT_EQ(run.exitCode, 0) << run.out;
    ASSERT_TRUE(Exists(m_destination / "D/Deep"));

    const RunnerResult undo = RunSieve(kUndo);
    EXPECT_EQ(undo.exitCode, 0) << undo.out;
    EXPECT_EQ(ListNames(m_destination.Path()), std::vector<std::string>{}) << undo.out;
    // The source whole, then taken away a descriptor at a time (no path is short enough).
    UniqueFd at{::open((m_source / "Deep").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    int levels = 1;
    for (UniqueFd next; (next = UniqueFd{::openat(at.fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC)}).Ok(); ++levels)
        at = std::move(next);
    struct stat st;
    EXPECT_EQ(levels, kLevels);
    EXPECT_EQ(::fstatat(at.fd, "bottom.txt", &st, 0), 0);
    const UniqueFd source{::open(m_source.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    karvel::transfer::RemoveTree(source.fd, "Deep");
}

} // namespace
