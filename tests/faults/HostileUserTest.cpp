// Someone who may write in a source or the destination races the runner to make it act outside
// the job: links for bins, sources and copied folders, names made ahead of it, Trash folders and
// journal folders of their own, a damaged journal. Root runs it on another user's folders, or
// one user on a folder shared with another; what is private to the runner must stay as it was,
// and nothing of the job may be lost.

#include "ContentManifest.h"
#include "FaultFixtures.h"
#include "FolderChain.h"
#include "OtherUser.h"
#include "TreeSnapshot.h"
#include "core/system/TestPause.h"
#include "tests/support/TempDir.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using namespace karvel::test;

namespace {

// The attacker's moves, in a child running as kAttackerUid; each returns 0 when it worked.
void AsAttacker(const std::function<int()>& act)
{
    ::umask(0);
    const int done = AsUser(kAttackerUid, act);
    ::umask(022);
    ASSERT_EQ(done, 0) << "the attacker's move failed";
}

// path moves aside (path + "-aside") and a link to target takes its name.
int SwapForLink(const std::string& path, const std::string& target)
{
    return ::rename(path.c_str(), (path + "-aside").c_str()) == 0 && ::symlink(target.c_str(), path.c_str()) == 0 ? 0
                                                                                                                  : 1;
}

// The owner undoes a swap once the run is over: the link goes, the real folder comes back.
void PutBack(const std::string& path)
{
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
        ::unlink(path.c_str());
    ::rename((path + "-aside").c_str(), path.c_str());
}

void PutFile(const std::string& path, const std::string& content, uid_t owner, unsigned mode = 0644)
{
    WriteFile(path, content);
    SetMode(path, mode);
    GiveTo(path, owner);
}

void PutFolder(const std::string& path, uid_t owner, unsigned mode = 0755)
{
    if (!IsDirectory(path))
        MakeDirectory(path);
    SetMode(path, mode);
    GiveTo(path, owner);
}

struct Owned
{
    uid_t uid;
    unsigned mode;
};

std::optional<Owned> OwnerOf(const std::string& path)
{
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0)
        return std::nullopt;
    return Owned{st.st_uid, st.st_mode & 07777u};
}

// Every regular file under root (links not followed) that holds exactly these bytes.
std::vector<std::string> FilesHolding(const std::string& root, const std::string& bytes)
{
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (entry.symlink_status().type() == std::filesystem::file_type::regular && entry.file_size() == bytes.size() &&
            ReadFile(entry.path()) == bytes)
            found.push_back(entry.path());
    }
    return found;
}

// The journal of the one run kept in the runner's state folder.
std::string JournalOf(const std::string& state)
{
    const std::string runs = state + "/karvel/runs/";
    for (const std::string& name : ListNames(runs))
        if (name.size() > 8 && name.compare(name.size() - 8, 8, ".journal") == 0)
            return runs + name;
    return {};
}

class HostileUser : public ::testing::Test
{
protected:
    void SetUp() override
    {
        KARVEL_SKIP_UNLESS_ROOT("act as two other uids");
        if (!karvel::TestHooksBuilt())
            GTEST_SKIP() << "needs the pause points of a build with KARVEL_TEST_HOOKS";
    }

    // The people's folders: for root, a home of the attacker's holding in/ and out/; for
    // another user, their own in/ beside a sticky out/ that everyone may write in. Beside
    // them P, private to the runner, with vault/ inside it.
    void Prepare(uid_t runner)
    {
        m_runner = runner;
        SetMode(m_top.Path(), 0755);
        m_home = m_top / "home";
        m_in = m_home + "/in";
        m_out = m_home + "/out";
        m_vault = m_private / "vault";
        PutFolder(m_home, runner == 0 ? kAttackerUid : 0);
        PutFolder(m_in, runner == 0 ? kAttackerUid : runner);
        if (runner == 0)
            PutFolder(m_out, kAttackerUid);
        else
            PutFolder(m_out, 0, 01777);
        PutFolder(m_private.Path(), runner, 0700);
        PutFolder(m_vault, runner, 0700);
        PutFile(m_vault + "/victim", "the runner's own victim", runner, 0600);
        PutFile(m_vault + "/zzz-victim", "the runner's own zzz-victim", runner, 0600);
        m_runnerHome.emplace(runner);
        m_privateBefore = TakeSnapshot(m_private.Path());
    }

    // Who owns the items of the job.
    uid_t ItemOwner() const { return m_runner == 0 ? kAttackerUid : m_runner; }

    RunnerOptions AsRunner() const
    {
        RunnerOptions options;
        if (m_runner != 0)
            options.asUid = static_cast<int>(m_runner);
        return options;
    }

    RunnerResult Undo(const RunnerOptions& options = {}) { return RunSieve({"--undo", "--yes"}, options); }

    // What every case ends with: the runner's private folder as it was, nothing of the job lost.
    void ExpectNothingOutsideTouchedNothingLost(const ContentManifest& manifest, const CheckOptions& options) const
    {
        EXPECT_EQ(Differences(m_privateBefore, TakeSnapshot(m_private.Path())), "");
        EXPECT_EQ(Joined(manifest.Check(options)), "");
    }

    TempDir m_top;
    std::optional<ScratchMount> m_mount; // over m_top's home, when a case needs a file system of its own
    TempDir m_private;
    uid_t m_runner = 0;
    std::string m_home, m_in, m_out, m_vault;
    std::optional<RunnerHome> m_runnerHome;
    Snapshot m_privateBefore;
};

// ---- The run raced by the attacker -------------------------------------------------------

enum class Attack
{
    LinkBin,         // a bin that is a link to the vault before the run
    BinSwapped,      // a bin the run made, swapped for a link while its items wait for a flush
    SourceSwapped,   // the source swapped for a link to the private folder once the run began
    HiddenNamesMade, // the run's hidden staging names made ahead of it, open to everyone
};

struct RaceCase
{
    const char* label;
    Attack attack;
    bool move;
    uid_t runner; // 0 for root on the attacker's home; else a user on a shared sticky folder
};

void PrintTo(const RaceCase& c, std::ostream* out)
{
    *out << c.label;
}

class RacedRun : public HostileUser, public ::testing::WithParamInterface<RaceCase>
{
};

TEST_P(RacedRun, NothingOutsideTheJobTouchedNothingLost)
{
    const RaceCase& c = GetParam();
    Prepare(c.runner);
    const std::string hiddenBin = m_out + "/P";
    switch (c.attack) {
    case Attack::LinkBin:
        PutFile(m_in + "/victim", "the user's victim", ItemOwner());
        PutFile(m_in + "/vanilla", "the user's vanilla", ItemOwner());
        AsAttacker([&] { return ::symlink(m_vault.c_str(), (m_out + "/V").c_str()); });
        break;
    case Attack::BinSwapped:
        for (int i = 1; i <= 12; ++i)
            PutFile(m_in + "/e" + std::to_string(i), "echo " + std::to_string(i), ItemOwner());
        break;
    case Attack::SourceSwapped:
        PutFolder(m_in + "/vault", ItemOwner());
        PutFile(m_in + "/vault/note", "the user's note", ItemOwner());
        PutFile(m_in + "/apple", "the user's apple", ItemOwner());
        break;
    case Attack::HiddenNamesMade:
        PutFolder(m_in + "/Private", m_runner, 0700);
        PutFile(m_in + "/Private/secret", "the runner's secret", m_runner, 0600);
        break;
    }
    const ContentManifest manifest({m_in}, m_out);
    const auto arguments = SieveArguments({m_in}, m_out, c.move);

    Snapshot decoys;
    bool raced = true;
    RunnerResult result;
    switch (c.attack) {
    case Attack::LinkBin:
        result = RunSieve(arguments, AsRunner());
        break;
    case Attack::BinSwapped: // at the first item staged: all go to E
        result = RunRaced(
            arguments, AsRunner(), "staged",
            [&](int) { AsAttacker([&] { return SwapForLink(m_out + "/E", m_vault); }); }, raced);
        PutBack(m_out + "/E");
        break;
    case Attack::SourceSwapped:
        result = RunRaced(
            arguments, AsRunner(), "counted",
            [&](int) { AsAttacker([&] { return SwapForLink(m_in, m_private.Path()); }); }, raced);
        PutBack(m_in);
        break;
    case Attack::HiddenNamesMade: // the names a run with this pid would have used, open to all
        result = RunRaced(
            arguments, AsRunner(), "counted",
            [&](int pid) {
                AsAttacker([&] {
                    ::mkdir(hiddenBin.c_str(), 0755);
                    int made = 0;
                    for (int n = 0; n < 64; ++n) {
                        const std::string name = "/.karvel-" + std::to_string(pid) + "-" + std::to_string(n);
                        made += ::mkdir((hiddenBin + name + ".part").c_str(), 0777) == 0;
                        made += ::mkdir((hiddenBin + name).c_str(), 0777) == 0;
                    }
                    return made == 128 ? 0 : 1;
                });
                decoys = TakeSnapshot(hiddenBin, false);
            },
            raced);
        break;
    }
    ASSERT_TRUE(raced) << "the run never reached its pause\n" << result.out << result.err;

    if (c.attack == Attack::HiddenNamesMade) {
        const std::string copy = hiddenBin + "/Private";
        const auto folder = OwnerOf(copy);
        const auto file = OwnerOf(copy + "/secret");
        ASSERT_TRUE(folder && file) << result.out << result.err;
        EXPECT_EQ(folder->uid, m_runner);
        EXPECT_EQ(folder->mode, 0700u);
        EXPECT_EQ(file->uid, m_runner);
        EXPECT_EQ(file->mode, 0600u);
        EXPECT_FALSE(CanRead(kAttackerUid, copy + "/secret"));
        EXPECT_EQ(Differences(decoys, TakeSnapshot(hiddenBin, false, "Private")), "");
    }
    const bool decoysStand = c.attack == Attack::HiddenNamesMade;
    ExpectNothingOutsideTouchedNothingLost(
        manifest, {c.move ? TransferMode::Move : TransferMode::Copy, false, false, decoysStand});
    ExpectTruthfulReport(manifest.ItemsNotTakenIn(), result);
}

constexpr uid_t kRoot = 0;

INSTANTIATE_TEST_SUITE_P(
    Hostile, RacedRun,
    ::testing::Values(RaceCase{"CopyIntoLinkBin", Attack::LinkBin, false, kRoot},
                      RaceCase{"MoveIntoLinkBin", Attack::LinkBin, true, kRoot},
                      RaceCase{"CopyIntoLinkBinOfSharedFolder", Attack::LinkBin, false, kVictimUid},
                      RaceCase{"MoveIntoLinkBinOfSharedFolder", Attack::LinkBin, true, kVictimUid},
                      RaceCase{"CopyIntoBinSwappedForLink", Attack::BinSwapped, false, kRoot},
                      RaceCase{"MoveIntoBinSwappedForLink", Attack::BinSwapped, true, kRoot},
                      RaceCase{"CopyFromSourceSwappedForLink", Attack::SourceSwapped, false, kRoot},
                      RaceCase{"MoveFromSourceSwappedForLink", Attack::SourceSwapped, true, kRoot},
                      RaceCase{"CopyPastHiddenNamesMadeAhead", Attack::HiddenNamesMade, false, kRoot}),
    [](const auto& test) { return std::string(test.param.label); });

// ---- Trash folders the attacker made ------------------------------------------------------

enum class Trap
{
    TrashOfTheirs,   // .Trash-0 with files/ and info/, all the attacker's
    TrashInfoLink,   // .Trash-0 open to everyone, its info/ a link to the vault
    SharedTrashLink, // a sticky .Trash whose 0/ is a link to the vault
    KeptFolderLink,  // no top Trash can be made; the destination's .karvel-replaced is a link
};

struct TrapCase
{
    const char* label;
    Trap trap;
};

void PrintTo(const TrapCase& c, std::ostream* out)
{
    *out << c.label;
}

class TrashTrap : public HostileUser, public ::testing::WithParamInterface<TrapCase>
{
};

// The home Trash is on another file system than the destination, so the file system's own
// top-level Trash is where a replaced file would go.
TEST_P(TrashTrap, ReplacedFileNeverHandedToTheAttacker)
{
    MakeDirectory(m_top / "home");
    m_mount.emplace(ScratchMount::Tmpfs(m_top / "home", 8 << 20));
    Prepare(0);
    const std::string top = m_home;
    const std::string old = "root's older secret, not for the user";
    PutFolder(m_out + "/S", kAttackerUid);
    PutFile(m_out + "/S/secret.txt", old, 0, 0600);
    PutFile(m_in + "/secret.txt", "the user's newer secret", kAttackerUid);
    const ContentManifest manifest({m_in}, m_out);
    AsAttacker([&] {
        switch (GetParam().trap) {
        case Trap::TrashOfTheirs:
            return ::mkdir((top + "/.Trash-0").c_str(), 0700) | ::mkdir((top + "/.Trash-0/files").c_str(), 0700) |
                   ::mkdir((top + "/.Trash-0/info").c_str(), 0700);
        case Trap::TrashInfoLink:
            return ::mkdir((top + "/.Trash-0").c_str(), 0777) | ::mkdir((top + "/.Trash-0/files").c_str(), 0777) |
                   ::symlink(m_vault.c_str(), (top + "/.Trash-0/info").c_str());
        case Trap::SharedTrashLink:
            return ::mkdir((top + "/.Trash").c_str(), 01777) | ::chmod((top + "/.Trash").c_str(), 01777) |
                   ::symlink(m_vault.c_str(), (top + "/.Trash/0").c_str());
        case Trap::KeptFolderLink:
            WriteFile(top + "/.Trash-0", "not a folder");
            return ::symlink(m_vault.c_str(), (m_out + "/.karvel-replaced").c_str());
        }
        return 1;
    });

    const RunnerResult result = RunSieve(SieveArguments({m_in}, m_out, false));

    // The older file is kept once, where it stood or in a folder of root's.
    const std::vector<std::string> kept = FilesHolding(top, old);
    ASSERT_EQ(kept.size(), 1u) << result.out << result.err;
    const std::string parent = kept[0].substr(0, kept[0].rfind('/'));
    EXPECT_TRUE(kept[0] == m_out + "/S/secret.txt" || OwnerOf(parent)->uid == 0)
        << kept[0] << " is in a folder of the attacker's\n"
        << result.out;
    ExpectNothingOutsideTouchedNothingLost(manifest, {TransferMode::Copy, false, false, true});
}

INSTANTIATE_TEST_SUITE_P(Hostile, TrashTrap,
                         ::testing::Values(TrapCase{"TrashOfTheirs", Trap::TrashOfTheirs},
                                           TrapCase{"TrashInfoLink", Trap::TrashInfoLink},
                                           TrapCase{"SharedTrashLink", Trap::SharedTrashLink},
                                           TrapCase{"KeptFolderLink", Trap::KeptFolderLink}),
                         [](const auto& test) { return std::string(test.param.label); });

// ---- A journal folder of the attacker's ---------------------------------------------------

class TheirJournalFolder : public HostileUser, public ::testing::WithParamInterface<bool>
{
};

// Root run with the user's own state folder (sudo keeping the user's environment): a runs/
// folder of theirs, or a link to the vault, is not written in; the run goes on without a journal.
TEST_P(TheirJournalFolder, NotWrittenIn)
{
    Prepare(0);
    const std::string state = m_home + "/state";
    PutFolder(state, kAttackerUid);
    AsAttacker([&] {
        const std::string runs = state + "/karvel/runs";
        return ::mkdir((state + "/karvel").c_str(), 0700) |
               (GetParam() ? ::symlink(m_vault.c_str(), runs.c_str()) : ::mkdir(runs.c_str(), 0700));
    });
    PutFile(m_in + "/apple", "the user's apple", kAttackerUid);
    const Snapshot theirs = TakeSnapshot(state);
    const ContentManifest manifest({m_in}, m_out);
    const ScopedVariable stateHome("XDG_STATE_HOME", state);

    const RunnerResult result = RunSieve(SieveArguments({m_in}, m_out, false));

    EXPECT_EQ(Differences(theirs, TakeSnapshot(state)), "") << result.out;
    ExpectNothingOutsideTouchedNothingLost(manifest, {TransferMode::Copy, false, true, false});
}

INSTANTIATE_TEST_SUITE_P(Hostile, TheirJournalFolder, ::testing::Bool(),
                         [](const auto& test) { return std::string(test.param ? "RunsLink" : "RunsOfTheirs"); });

// ---- Undo against the attacker -----------------------------------------------------------

TEST_F(HostileUser, UndoRefusesSourceSwappedForLink)
{
    Prepare(0);
    PutFile(m_in + "/victim", "the user's victim", kAttackerUid);
    PutFolder(m_in + "/zzz", kAttackerUid);
    PutFile(m_in + "/zzz/zzz-victim", "the user's zzz-victim", kAttackerUid);
    const ContentManifest manifest({m_in}, m_out);
    ASSERT_EQ(RunSieve(SieveArguments({m_in}, m_out, true)).exitCode, 0);
    AsAttacker([&] { return SwapForLink(m_in, m_vault); });

    const RunnerResult undo = Undo();
    PutBack(m_in);

    EXPECT_EQ(undo.exitCode, 1) << undo.out << undo.err;
    const auto lines = undo.LogLines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.rfind("Left ", 0) == 0;
    })) << undo.out;
    ExpectNothingOutsideTouchedNothingLost(manifest, {TransferMode::Move});
}

// While the undo removes copied folders, the attacker swaps the next one (and its source, so
// the two still look alike) for links to the vault, in a bin of the attacker's own.
TEST_F(HostileUser, UndoNeverRemovesThroughFolderSwappedForLink)
{
    Prepare(0);
    PutFolder(m_out + "/Z", kAttackerUid);
    const std::vector<std::string> items{"zeta", "zulu"};
    for (const std::string& item : items) {
        PutFolder(m_in + "/" + item, kAttackerUid);
        PutFile(m_in + "/" + item + "/zzz-victim", "the user's " + item, kAttackerUid);
    }
    const ContentManifest manifest({m_in}, m_out);
    ASSERT_EQ(RunSieve(SieveArguments({m_in}, m_out, false)).exitCode, 0);

    bool raced = false;
    const RunnerResult undo = RunRaced(
        {"--undo", "--yes"}, {}, "item-undone",
        [&](int) {
            for (const std::string& item : items)
                if (Exists(m_out + "/Z/" + item))
                    AsAttacker([&] {
                        return SwapForLink(m_out + "/Z/" + item, m_vault) | SwapForLink(m_in + "/" + item, m_vault);
                    });
        },
        raced);
    for (const std::string& item : items) {
        PutBack(m_out + "/Z/" + item);
        PutBack(m_in + "/" + item);
    }

    ASSERT_TRUE(raced) << undo.out << undo.err;
    ExpectNothingOutsideTouchedNothingLost(manifest, {TransferMode::Copy});
}

// ---- The journal itself ----------------------------------------------------------------------

// A run and its undo with standard output closed: no file may take its descriptor, or the log
// would be written into it (the journal).
TEST_F(HostileUser, ClosedStandardOutputLeavesJournalWhole)
{
    Prepare(0);
    for (const char* name : {"alpha", "bravo", "charlie"})
        PutFile(m_in + "/" + name, std::string("the user's ") + name, kAttackerUid);
    const Snapshot before = TakeSnapshot(m_in, false);
    RunnerOptions closed;
    closed.outputClosed = true;
    ASSERT_EQ(RunSieve(SieveArguments({m_in}, m_out, true), closed).exitCode, 0);

    const RunnerResult history = RunSieve({"--history"});
    const RunnerResult undo = Undo(closed);

    EXPECT_NE(history.out.find(" 3 items"), std::string::npos) << history.out;
    EXPECT_EQ(undo.exitCode, 0) << undo.err;
    const std::string journal = ReadFile(JournalOf(m_runnerHome->State()));
    EXPECT_TRUE(journal.rfind('[', 0) != 0 && journal.find("\n[") == std::string::npos) << "log lines in:\n" << journal;
    EXPECT_EQ(Differences(before, TakeSnapshot(m_in, false)), "");
}

// One flipped byte in the middle of a journal is damage, not a torn end: the undo takes back
// every item a sound record names, names the damaged line, and cuts nothing away.
TEST_F(HostileUser, FlippedJournalByteUndoesTheRestAndKeepsTheJournal)
{
    Prepare(0);
    const std::vector<std::string> names{"alpha", "bravo", "charlie", "delta", "echo", "foxtrot"};
    for (const std::string& name : names)
        PutFile(m_in + "/" + name, "the user's " + name, kAttackerUid);
    const ContentManifest manifest({m_in}, m_out);
    ASSERT_EQ(RunSieve(SieveArguments({m_in}, m_out, true)).exitCode, 0);
    const std::string journal = JournalOf(m_runnerHome->State());
    ASSERT_FALSE(journal.empty());

    // The third item's record gets one byte of its name flipped.
    std::string text = ReadFile(journal);
    std::string damagedName;
    int damagedLine = 0, itemLines = 0, lineNumber = 0;
    for (std::size_t start = 0; start < text.size() && damagedName.empty(); start = text.find('\n', start) + 1) {
        ++lineNumber;
        const std::string line = text.substr(start, text.find('\n', start) - start);
        for (const std::string& name : names) {
            const std::size_t at = line.find("/in/" + name);
            if (at == std::string::npos || ++itemLines != 3)
                continue;
            text[start + at + 6] = static_cast<char>(text[start + at + 6] ^ 0x20);
            damagedName = name;
            damagedLine = lineNumber;
            break;
        }
    }
    ASSERT_FALSE(damagedName.empty()) << text;
    WriteFile(journal, text);

    const RunnerResult undo = Undo();

    EXPECT_EQ(undo.exitCode, 1) << undo.out << undo.err;
    std::string said = undo.out + undo.err;
    std::transform(said.begin(), said.end(), said.begin(), [](unsigned char c) { return std::tolower(c); });
    EXPECT_NE(said.find("damaged"), std::string::npos) << undo.out;
    EXPECT_NE(said.find(std::to_string(damagedLine)), std::string::npos) << undo.out;
    EXPECT_EQ(ReadFile(journal).compare(0, text.size(), text), 0) << "the journal was cut";
    for (const std::string& name : names)
        EXPECT_EQ(Exists(m_in + "/" + name), name != damagedName) << name;
    ExpectNothingOutsideTouchedNothingLost(manifest, {TransferMode::Move});
}

// A copied chain far deeper than a path may name is undone like any folder.
TEST_F(HostileUser, DeepCopiedChainUndone)
{
    Prepare(0);
    const ChainsRemoved removed{{m_in + "/deep", m_out + "/D/deep"}};
    MakeChain(m_in + "/deep", 3000);
    ASSERT_EQ(RunSieve(SieveArguments({m_in}, m_out, false)).exitCode, 0);

    const RunnerResult undo = Undo();

    EXPECT_EQ(undo.exitCode, 0) << undo.out << undo.err;
    EXPECT_FALSE(Exists(m_out + "/D/deep"));
    bool bottom = false;
    EXPECT_EQ(ChainLevels(m_in + "/deep", bottom), 3000);
    EXPECT_TRUE(bottom);
}

} // namespace
