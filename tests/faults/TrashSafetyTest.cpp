// Where a copy keeps the file it replaces: only in a Trash, or the destination's hidden folder,
// that is a real folder of the running user's own. Root copies onto a file system where another
// user has put links and folders of those names beforehand; whatever stands there, nothing
// outside the job is written or read, nothing is handed to that user, and no old file is lost:
// it is kept somewhere safe, or it is not replaced at all.

#include "ContentManifest.h"
#include "FaultFixtures.h"
#include "TreeSnapshot.h"
#include "tests/support/TempDir.h"

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using namespace karvel::test;

namespace {

constexpr uid_t kOther = 12345;
constexpr const char* kNoSafePlace = "no safe place to keep the file it would replace";

void Folder(const std::string& path, unsigned mode, uid_t owner)
{
    MakeDirectory(path);
    SetMode(path, mode);
    ASSERT_EQ(::lchown(path.c_str(), owner, owner), 0) << path;
}

void Link(const std::string& target, const std::string& path)
{
    ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0) << path;
    ASSERT_EQ(::lchown(path.c_str(), kOther, kOther), 0) << path;
}

// A Trash of root's own, but one part of it wrong.
void RootTrash(const std::string& trash, unsigned mode)
{
    Folder(trash, mode, 0);
    Folder(trash + "/files", 0700, 0);
    Folder(trash + "/info", 0700, 0);
}

void OthersTrash(const std::string& trash)
{
    for (const std::string& folder : {trash, trash + "/files", trash + "/info"})
        Folder(folder, 0700, kOther);
}

enum class Kept
{
    InTopTrash,     // .Trash-0 at the top of the file system
    InSharedTrash,  // .Trash/0
    InHiddenFolder, // the destination's .karvel-replaced
    NotReplaced,    // nowhere safe: the old file stays where it is
};

struct Ground
{
    const char* label;
    // top: the small file system's top (the job's sources and destination lie in it);
    // secret: root's private folder elsewhere.
    std::function<void(const std::string& top, const std::string& secret)> prepare;
    Kept kept;
    std::vector<std::string> theirs; // below top: what the other user may see, as it was
};

void PrintTo(const Ground& ground, std::ostream* out)
{
    *out << ground.label;
}

// What stands at each path: snapshot, owner and mode of the path itself.
std::string StateOf(const std::string& path)
{
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0)
        return "absent";
    std::string state = std::to_string(st.st_uid) + " " + std::to_string(st.st_mode);
    for (const auto& [name, node] : S_ISDIR(st.st_mode) ? TakeSnapshot(path) : Snapshot{})
        state += "\n" + name + " " + node;
    return state;
}

// "The older NAME in BIN is kept in PATH." for each kept file.
std::vector<std::string> KeptPaths(const RunnerResult& run)
{
    std::vector<std::string> paths;
    for (const std::string& line : run.LogLines())
        if (const auto at = line.find(" is kept in "); line.rfind("The older ", 0) == 0 && at != std::string::npos)
            paths.push_back(line.substr(at + 12, line.size() - at - 13));
    return paths;
}

class TrashSafety : public ::testing::TestWithParam<Ground>
{
protected:
    void SetUp() override
    {
        KARVEL_SKIP_UNLESS_ROOT("mount a tmpfs and give folders to another user");
        m_mount = std::make_unique<ScratchMount>(ScratchMount::Tmpfs(m_top.Path(), 8 << 20));
        SetMode(m_top.Path(), 01777); // like /tmp: anyone may make names at the top
        WriteFile(m_secret / "private", "root's own");
        SetMode(m_secret / "private", 0600);
        MakeDirectory(m_secret / "inner");
        for (const char* folder :
             {"src", "src/kilo", "src/kilo/sub", "dst", "dst/A", "dst/K", "dst/K/kilo", "dst/K/kilo/sub"})
            MakeDirectory(m_top / folder);
        WriteFile(m_top / "src/apple", "the new apple");
        WriteFile(m_top / "dst/A/apple", "the old apple");
        WriteFile(m_top / "src/kilo/sub/deep", "the new deep");
        WriteFile(m_top / "dst/K/kilo/sub/deep", "the old deep");
    }

    TempDir m_top;
    TempDir m_secret;
    std::unique_ptr<ScratchMount> m_mount;
};

TEST_P(TrashSafety, TheOldFileIsKeptOnlyWhereNobodyElseReachesIt)
{
    const Ground& ground = GetParam();
    const std::string top = m_top.Path().substr(0, m_top.Path().size() - 1);
    ground.prepare(top, m_secret.Path().substr(0, m_secret.Path().size() - 1));
    const Snapshot secret = TakeSnapshot(m_secret.Path());
    const Snapshot sources = TakeSnapshot(m_top / "src");
    std::vector<std::string> theirs;
    for (const std::string& path : ground.theirs)
        theirs.push_back(StateOf(m_top / path));

    const RunnerResult run = RunSieve(SieveArguments({m_top / "src"}, m_top / "dst", false));

    EXPECT_EQ(Differences(secret, TakeSnapshot(m_secret.Path())), "");
    EXPECT_EQ(Differences(sources, TakeSnapshot(m_top / "src")), "");
    for (std::size_t i = 0; i < theirs.size(); ++i)
        EXPECT_EQ(StateOf(m_top / ground.theirs[i]), theirs[i]) << ground.theirs[i];
    const std::vector<std::string> kept = KeptPaths(run);
    if (ground.kept == Kept::NotReplaced) {
        EXPECT_EQ(run.exitCode, 1) << run.out;
        EXPECT_TRUE(run.LogHas(std::string("CopyFile Error (") + kNoSafePlace + ") on apple")) << run.out;
        EXPECT_TRUE(run.LogHas(std::string("CopyFile Error (") + kNoSafePlace + ") on kilo/sub/deep")) << run.out;
        EXPECT_EQ(kept, std::vector<std::string>{}) << run.out;
        EXPECT_EQ(ReadFile(m_top / "dst/A/apple"), "the old apple");
        EXPECT_EQ(ReadFile(m_top / "dst/K/kilo/sub/deep"), "the old deep");
        return;
    }
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(ReadFile(m_top / "dst/A/apple"), "the new apple");
    EXPECT_EQ(ReadFile(m_top / "dst/K/kilo/sub/deep"), "the new deep");
    const std::string place = ground.kept == Kept::InTopTrash      ? m_top / ".Trash-0/files/"
                              : ground.kept == Kept::InSharedTrash ? m_top / ".Trash/0/files/"
                                                                   : m_top / "dst/.karvel-replaced/";
    ASSERT_EQ(kept.size(), 2u) << run.out;
    for (const std::string& path : kept) {
        EXPECT_EQ(path.rfind(place, 0), 0u) << path;
        const bool apple = path.substr(path.size() - 6) == "/apple";
        EXPECT_EQ(ReadFile(path), apple ? "the old apple" : "the old deep") << path;
        struct stat folder;
        ASSERT_EQ(::lstat(path.substr(0, path.find_last_of('/')).c_str(), &folder), 0);
        EXPECT_TRUE(S_ISDIR(folder.st_mode) && folder.st_uid == 0 && (folder.st_mode & 077) == 0) << path;
    }
    if (ground.kept == Kept::InTopTrash) { // its record names it relative to the top
        EXPECT_NE(ReadFile(m_top / ".Trash-0/info/apple.trashinfo").find("\nPath=dst/A/apple\n"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Grounds, TrashSafety,
    ::testing::Values(Ground{"NoTrashYet", [](const std::string&, const std::string&) {}, Kept::InTopTrash, {}},
                      Ground{"SharedStickyTrash",
                             [](const std::string& top, const std::string&) { Folder(top + "/.Trash", 01777, 0); },
                             Kept::InSharedTrash,
                             {}},
                      Ground{"SharedTrashNotSticky",
                             [](const std::string& top, const std::string&) {
                                 Folder(top + "/.Trash", 0777, 0);
                                 RootTrash(top + "/.Trash/0", 0700);
                             },
                             Kept::InTopTrash,
                             {".Trash"}},
                      Ground{"SharedTrashOfTheUidIsALink",
                             [](const std::string& top, const std::string& secret) {
                                 Folder(top + "/.Trash", 01777, 0);
                                 Link(secret, top + "/.Trash/0");
                             },
                             Kept::InTopTrash,
                             {".Trash"}},
                      Ground{"TrashInfoIsALink",
                             [](const std::string& top, const std::string& secret) {
                                 Folder(top + "/.Trash-0", 0700, 0);
                                 Folder(top + "/.Trash-0/files", 0700, 0);
                                 Link(secret, top + "/.Trash-0/info");
                             },
                             Kept::InHiddenFolder,
                             {".Trash-0"}},
                      Ground{"TrashIsALink",
                             [](const std::string& top, const std::string& secret) { Link(secret, top + "/.Trash-0"); },
                             Kept::InHiddenFolder,
                             {".Trash-0"}},
                      Ground{"TrashOfAnotherUser",
                             [](const std::string& top, const std::string&) { OthersTrash(top + "/.Trash-0"); },
                             Kept::InHiddenFolder,
                             {".Trash-0"}},
                      Ground{"TrashOthersMayWrite",
                             [](const std::string& top, const std::string&) { RootTrash(top + "/.Trash-0", 0777); },
                             Kept::InHiddenFolder,
                             {".Trash-0"}},
                      Ground{"HiddenFolderIsALink",
                             [](const std::string& top, const std::string& secret) {
                                 OthersTrash(top + "/.Trash-0");
                                 Link(secret, top + "/dst/.karvel-replaced");
                             },
                             Kept::NotReplaced,
                             {".Trash-0", "dst/.karvel-replaced"}},
                      Ground{"HiddenFolderOfAnotherUser",
                             [](const std::string& top, const std::string&) {
                                 OthersTrash(top + "/.Trash-0");
                                 Folder(top + "/dst/.karvel-replaced", 0700, kOther);
                             },
                             Kept::NotReplaced,
                             {".Trash-0", "dst/.karvel-replaced"}}),
    [](const auto& test) { return std::string(test.param.label); });

} // namespace
