// What an item does when its bin holds another of its name, as the user chose: each case ends
// with the bin, the source and the Trash as the choice says, nothing lost, and an undo that
// brings all three back as they were.

#include "FaultFixtures.h"
#include "OtherUser.h"
#include "TreeSnapshot.h"
#include "core/engine/transfer/NameTaken.h"
#include "tests/support/TempDir.h"

#include <algorithm>
#include <fstream>
#include <sys/stat.h>

using namespace karvel::test;

namespace {

enum class Kinds
{
    FileOnFile,
    FolderOnFile,
    FileOnFolder,
    FolderOnFolder, // merged: "inside.txt" clashes, "only.txt" is new
};

struct ClashCase
{
    const char* label;
    const char* choice; // --on-clash, "" for none
    Kinds kinds;
    bool move;
    int exit;
    const char* bin;    // the files under the bin afterwards, "path=bytes" joined by "|"
    const char* trash;  // the bytes of the files in the Trash, sorted, joined by "|"
    const char* source; // the files left in the source, as bin; "=" when as before
};

void PrintTo(const ClashCase& c, std::ostream* out)
{
    *out << c.label;
}

// The files under root ("" below it first), links not followed; hidden staging left out.
void Collect(const std::string& root, const std::string& below, bool withPaths, std::vector<std::string>& out)
{
    for (const std::string& name : ListNames(root + below)) {
        if (name.rfind(".karvel", 0) == 0)
            continue;
        const std::string path = below + name;
        if (IsDirectory(root + path))
            Collect(root, path + "/", withPaths, out);
        else
            out.push_back(withPaths ? path + "=" + ReadFile(root + path) : ReadFile(root + path));
    }
}

// The files under root, sorted, "path=bytes" (or the bytes alone) joined by "|".
std::string FilesUnder(const std::string& root, bool withPaths = true)
{
    std::vector<std::string> files;
    if (IsDirectory(root))
        Collect(root + "/", "", withPaths, files);
    std::sort(files.begin(), files.end());
    std::string joined;
    for (const auto& file : files)
        joined += (joined.empty() ? "" : "|") + file;
    return joined;
}

// Journals and the Trash in a home of the test's own.
class OwnHome
{
protected:
    OwnHome()
    {
        ::setenv("XDG_STATE_HOME", (m_home / "state").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (m_home / "data").c_str(), 1);
    }

    TempDir m_home;
};

class ClashChoice : public OwnHome, public ::testing::TestWithParam<std::tuple<ClashCase, bool>>
{
protected:
    TempDir m_source{std::get<1>(GetParam()) ? "/dev/shm" : ""};
    TempDir m_destination;
};

TEST_P(ClashChoice, EndsAsChosenAndUndoes)
{
    const ClashCase& c = std::get<0>(GetParam());
    const bool sourceFolder = c.kinds == Kinds::FolderOnFile || c.kinds == Kinds::FolderOnFolder;
    const bool binFolder = c.kinds == Kinds::FileOnFolder || c.kinds == Kinds::FolderOnFolder;
    if (sourceFolder) {
        MakeDirectory(m_source / "report.txt");
        WriteFile(m_source / "report.txt/inside.txt", "new inside");
        WriteFile(m_source / "report.txt/only.txt", "only new");
    } else {
        WriteFile(m_source / "report.txt", "new");
    }
    MakeDirectory(m_destination / "R");
    if (binFolder) {
        MakeDirectory(m_destination / "R/report.txt");
        WriteFile(m_destination / "R/report.txt/inside.txt", "old inside");
    } else {
        WriteFile(m_destination / "R/report.txt", "old");
    }
    const Snapshot source = TakeSnapshot(m_source.Path());
    const Snapshot destination = TakeSnapshot(m_destination.Path(), false);
    const std::string sourceFiles = FilesUnder(m_source.Path());
    std::vector<std::string> extra;
    if (*c.choice)
        extra = {"--on-clash", c.choice};

    const RunnerResult run = RunSieve(SieveArguments({m_source.Path()}, m_destination.Path(), c.move, extra));

    EXPECT_EQ(run.exitCode, c.exit) << run.out << run.err;
    EXPECT_EQ(FilesUnder(m_destination / "R"), c.bin) << run.out;
    EXPECT_EQ(FilesUnder(m_home / "data/Trash/files", false), c.trash) << run.out;
    EXPECT_EQ(FilesUnder(m_source.Path()), std::string(c.source) == "=" ? sourceFiles : c.source) << run.out;

    const RunnerResult undo = RunSieve({"--undo", "--yes"});
    EXPECT_EQ(undo.exitCode, 0) << undo.out << undo.err;
    EXPECT_EQ(Differences(source, TakeSnapshot(m_source.Path())), "") << run.out << undo.out;
    EXPECT_EQ(Differences(destination, TakeSnapshot(m_destination.Path(), false)), "") << run.out << undo.out;
    EXPECT_EQ(FilesUnder(m_home / "data/Trash/files", false), "") << undo.out;
}

constexpr const char* kOld = "report.txt=old";
constexpr const char* kOldFolder = "report.txt/inside.txt=old inside";
constexpr const char* kNewFolder = "report.txt/inside.txt=new inside|report.txt/only.txt=only new";
constexpr const char* kMerged = "report.txt/inside.txt=new inside|report.txt/only.txt=only new";
constexpr const char* kMergedKeepingOld = "report.txt/inside.txt=old inside|report.txt/only.txt=only new";

const ClashCase kCases[] = {
    // Without a choice: a copied file replaces a file, keeping it; anything else is refused.
    {"CopyFileOnFile", "", Kinds::FileOnFile, false, 0, "report.txt=new", "old", "="},
    {"MoveFileOnFile", "", Kinds::FileOnFile, true, 1, kOld, "", "="},
    {"CopyFolderOnFile", "", Kinds::FolderOnFile, false, 1, kOld, "", "="},
    {"MoveFolderOnFile", "", Kinds::FolderOnFile, true, 1, kOld, "", "="},
    {"CopyFileOnFolder", "", Kinds::FileOnFolder, false, 1, kOldFolder, "", "="},
    {"MoveFileOnFolder", "", Kinds::FileOnFolder, true, 1, kOldFolder, "", "="},
    {"CopyFolderOnFolder", "", Kinds::FolderOnFolder, false, 0, kMerged, "old inside", "="},
    {"MoveFolderOnFolder", "", Kinds::FolderOnFolder, true, 1, kMergedKeepingOld, "",
     "report.txt/inside.txt=new inside"},
    // Keep both: the item takes the next free name.
    {"CopyFileOnFileKeepBoth", "keep-both", Kinds::FileOnFile, false, 0, "report (2).txt=new|report.txt=old", "", "="},
    {"MoveFileOnFileKeepBoth", "keep-both", Kinds::FileOnFile, true, 0, "report (2).txt=new|report.txt=old", "", ""},
    {"CopyFolderOnFileKeepBoth", "keep-both", Kinds::FolderOnFile, false, 0,
     "report.txt (2)/inside.txt=new inside|report.txt (2)/only.txt=only new|report.txt=old", "", "="},
    {"MoveFolderOnFileKeepBoth", "keep-both", Kinds::FolderOnFile, true, 0,
     "report.txt (2)/inside.txt=new inside|report.txt (2)/only.txt=only new|report.txt=old", "", ""},
    {"CopyFileOnFolderKeepBoth", "keep-both", Kinds::FileOnFolder, false, 0,
     "report (2).txt=new|report.txt/inside.txt=old inside", "", "="},
    {"MoveFileOnFolderKeepBoth", "keep-both", Kinds::FileOnFolder, true, 0,
     "report (2).txt=new|report.txt/inside.txt=old inside", "", ""},
    {"CopyFolderOnFolderKeepBoth", "keep-both", Kinds::FolderOnFolder, false, 0,
     "report.txt/inside (2).txt=new inside|report.txt/inside.txt=old inside|report.txt/only.txt=only new", "", "="},
    {"MoveFolderOnFolderKeepBoth", "keep-both", Kinds::FolderOnFolder, true, 0,
     "report.txt/inside (2).txt=new inside|report.txt/inside.txt=old inside|report.txt/only.txt=only new", "", ""},
    // Replace: the bin's item goes to the Trash.
    {"CopyFileOnFileReplace", "replace", Kinds::FileOnFile, false, 0, "report.txt=new", "old", "="},
    {"MoveFileOnFileReplace", "replace", Kinds::FileOnFile, true, 0, "report.txt=new", "old", ""},
    {"CopyFolderOnFileReplace", "replace", Kinds::FolderOnFile, false, 0, kNewFolder, "old", "="},
    {"MoveFolderOnFileReplace", "replace", Kinds::FolderOnFile, true, 0, kNewFolder, "old", ""},
    {"CopyFileOnFolderReplace", "replace", Kinds::FileOnFolder, false, 0, "report.txt=new", "old inside", "="},
    {"MoveFileOnFolderReplace", "replace", Kinds::FileOnFolder, true, 0, "report.txt=new", "old inside", ""},
    {"CopyFolderOnFolderReplace", "replace", Kinds::FolderOnFolder, false, 0, kMerged, "old inside", "="},
    {"MoveFolderOnFolderReplace", "replace", Kinds::FolderOnFolder, true, 0, kMerged, "old inside", ""},
    // Leave: the item stays in its source, and that is no failure.
    {"CopyFileOnFileLeave", "leave", Kinds::FileOnFile, false, 0, kOld, "", "="},
    {"MoveFileOnFileLeave", "leave", Kinds::FileOnFile, true, 0, kOld, "", "="},
    {"CopyFolderOnFileLeave", "leave", Kinds::FolderOnFile, false, 0, kOld, "", "="},
    {"MoveFolderOnFileLeave", "leave", Kinds::FolderOnFile, true, 0, kOld, "", "="},
    {"CopyFileOnFolderLeave", "leave", Kinds::FileOnFolder, false, 0, kOldFolder, "", "="},
    {"MoveFileOnFolderLeave", "leave", Kinds::FileOnFolder, true, 0, kOldFolder, "", "="},
    {"CopyFolderOnFolderLeave", "leave", Kinds::FolderOnFolder, false, 0, kMergedKeepingOld, "", "="},
    {"MoveFolderOnFolderLeave", "leave", Kinds::FolderOnFolder, true, 0, kMergedKeepingOld, "",
     "report.txt/inside.txt=new inside"},
};

INSTANTIATE_TEST_SUITE_P(Faults, ClashChoice, ::testing::Combine(::testing::ValuesIn(kCases), ::testing::Bool()),
                         [](const auto& test) {
                             return std::string(std::get<0>(test.param).label) +
                                    (std::get<1>(test.param) ? "Across" : "");
                         });

} // namespace

namespace {

// Another program takes the name after the item was decided and before the flush names it:
// the item is decided again by the same rule, and nothing of the other program's is lost.
struct RaceCase
{
    const char* label;
    const char* choice;
    bool move;
    int exit;
    const char* bin;
    const char* trash;
    bool sourceKeeps;
};

void PrintTo(const RaceCase& c, std::ostream* out)
{
    *out << c.label;
}

class NameTakenBeforeTheFlush : public OwnHome, public ::testing::TestWithParam<std::tuple<RaceCase, bool>>
{
protected:
    TempDir m_source{std::get<1>(GetParam()) ? "/dev/shm" : ""};
    TempDir m_destination;
};

TEST_P(NameTakenBeforeTheFlush, IsDecidedAgain)
{
    const RaceCase& c = std::get<0>(GetParam());
    WriteFile(m_source / "report.txt", "new");
    MakeDirectory(m_destination / "R");
    const Snapshot source = TakeSnapshot(m_source.Path());
    std::vector<std::string> extra;
    if (*c.choice)
        extra = {"--on-clash", c.choice};
    bool raced = false;
    const RunnerResult run = RunRaced(
        SieveArguments({m_source.Path()}, m_destination.Path(), c.move, extra), {}, "data-flushed",
        [&](int) { WriteFile(m_destination / "R/report.txt", "other's"); }, raced);
    ASSERT_TRUE(raced) << run.out << run.err;

    EXPECT_EQ(run.exitCode, c.exit) << run.out << run.err;
    EXPECT_EQ(FilesUnder(m_destination / "R"), c.bin) << run.out;
    EXPECT_EQ(FilesUnder(m_home / "data/Trash/files", false), c.trash) << run.out;
    EXPECT_EQ(FilesUnder(m_source.Path()), c.sourceKeeps ? "report.txt=new" : "") << run.out;

    const RunnerResult undo = RunSieve({"--undo", "--yes"});
    EXPECT_EQ(undo.exitCode, 0) << undo.out << undo.err;
    EXPECT_EQ(Differences(source, TakeSnapshot(m_source.Path())), "") << run.out << undo.out;
    EXPECT_EQ(FilesUnder(m_destination / "R"), "report.txt=other's") << run.out << undo.out;
    EXPECT_EQ(FilesUnder(m_home / "data/Trash/files", false), "") << undo.out;
}

const RaceCase kRaces[] = {
    {"Copy", "", false, 0, "report.txt=new", "other's", true},
    {"Move", "", true, 1, "report.txt=other's", "", true},
    {"CopyKeepBoth", "keep-both", false, 0, "report (2).txt=new|report.txt=other's", "", true},
    {"MoveKeepBoth", "keep-both", true, 0, "report (2).txt=new|report.txt=other's", "", false},
    {"CopyReplace", "replace", false, 0, "report.txt=new", "other's", true},
    {"MoveReplace", "replace", true, 0, "report.txt=new", "other's", false},
    {"CopyLeave", "leave", false, 0, "report.txt=other's", "", true},
    {"MoveLeave", "leave", true, 0, "report.txt=other's", "", true},
};

INSTANTIATE_TEST_SUITE_P(Faults, NameTakenBeforeTheFlush,
                         ::testing::Combine(::testing::ValuesIn(kRaces), ::testing::Bool()), [](const auto& test) {
                             return std::string(std::get<0>(test.param).label) +
                                    (std::get<1>(test.param) ? "Across" : "");
                         });

} // namespace

namespace {

// The Big List of Naughty Strings (from the npm registry, installed by the project's scripts),
// as names: one per line that is not a comment, without "/", not hidden, at most 250 bytes.
std::vector<std::string> NaughtyNames()
{
    std::vector<std::string> names;
    std::ifstream list(KARVEL_NAUGHTY_STRINGS, std::ios::binary);
    for (std::string line; std::getline(list, line);) {
        if (line.empty() || line[0] == '#' || line[0] == '.' || line.find('/') != std::string::npos ||
            line.size() > 250)
            continue;
        if (std::find(names.begin(), names.end(), line) == names.end())
            names.push_back(line);
    }
    return names;
}

// Every name at depth two of the destination (inside a bin), folders marked with a "/".
std::vector<std::string> NamesInBins(const std::string& destination)
{
    std::vector<std::string> names;
    for (const std::string& bin : ListNames(destination)) {
        if (bin[0] == '.')
            continue;
        for (const std::string& name : ListNames(destination + bin))
            names.push_back(IsDirectory(destination + bin + "/" + name) ? name + "/" : name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

struct OrderCase
{
    const char* label;
    const char* choice;
    bool move;
};

void PrintTo(const OrderCase& c, std::ostream* out)
{
    *out << c.label;
}

class ListingOrder : public OwnHome, public ::testing::TestWithParam<OrderCase>
{
protected:
    TempDir m_files, m_folders, m_destination;
};

// Files of many awkward names in the first source, folders of the same names in the second:
// whatever the batches, the run ends as if each item had been placed after the one before.
TEST_P(ListingOrder, TwoSourcesEndAsPlacedOneAfterTheOther)
{
    const OrderCase& c = GetParam();
    const std::vector<std::string> names = NaughtyNames();
    if (names.size() < 100)
        GTEST_SKIP() << "the list of naughty strings is not installed (scripts/install-deps.sh)";
    for (const auto& name : names) {
        WriteFile(m_files / name, "file " + name);
        MakeDirectory(m_folders / name);
        WriteFile(m_folders / name + "/in", "folder " + name);
    }
    std::vector<std::string> extra;
    if (*c.choice)
        extra = {"--on-clash", c.choice};

    const RunnerResult run =
        RunSieve(SieveArguments({m_files.Path(), m_folders.Path()}, m_destination.Path(), c.move, extra));

    std::vector<std::string> expected;
    for (const auto& name : names) {
        expected.push_back(name);
        if (*c.choice)
            expected.push_back(karvel::transfer::KeepBothName(name, 2, true) + "/");
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(NamesInBins(m_destination.Path()), expected) << run.out;
    EXPECT_EQ(run.exitCode, *c.choice ? 0 : 1) << run.err;
    for (const auto& name : names) // the folders that were refused are whole in their source
        EXPECT_EQ(Exists(m_folders / name), !*c.choice || !c.move) << name;
}

INSTANTIATE_TEST_SUITE_P(Faults, ListingOrder,
                         ::testing::Values(OrderCase{"Copy", "", false}, OrderCase{"Move", "", true},
                                           OrderCase{"CopyKeepBoth", "keep-both", false},
                                           OrderCase{"MoveKeepBoth", "keep-both", true}),
                         [](const auto& test) { return std::string(test.param.label); });

} // namespace

namespace {

class LongNames : public OwnHome, public ::testing::Test
{
protected:
    TempDir m_source, m_destination;
};

// Names of 255 bytes, one in two-byte characters, meet their namesakes: each new name stays
// within the limit, cut between characters, and an undo takes both back.
TEST_F(LongNames, KeepBothStaysWithin255BytesAndUndoes)
{
    std::string accented = "L";
    while (accented.size() < 247)
        accented += "\xC3\xA9";
    const std::vector<std::string> names{"L" + std::string(250, 'x') + ".txt", accented + ".tar.gz"};
    MakeDirectory(m_destination / "L");
    for (const auto& name : names) {
        ASSERT_LE(name.size(), 255u);
        WriteFile(m_source / name, "new " + name.substr(0, 8));
        WriteFile(m_destination / "L/" + name, "old");
    }
    const Snapshot source = TakeSnapshot(m_source.Path());
    const Snapshot destination = TakeSnapshot(m_destination.Path(), false);

    const RunnerResult run =
        RunSieve(SieveArguments({m_source.Path()}, m_destination.Path(), true, {"--on-clash", "keep-both"}));

    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_TRUE(ListNames(m_source.Path()).empty());
    const std::vector<std::string> inBin = ListNames(m_destination / "L");
    ASSERT_EQ(inBin.size(), 4u) << run.out;
    for (const auto& name : inBin) {
        EXPECT_LE(name.size(), 255u) << name;
        EXPECT_TRUE(name.find(" (2)") != std::string::npos ||
                    std::find(names.begin(), names.end(), name) != names.end())
            << name;
    }
    EXPECT_NE(std::find(inBin.begin(), inBin.end(), karvel::transfer::KeepBothName(names[1], 2, false)), inBin.end());

    const RunnerResult undo = RunSieve({"--undo", "--yes"});
    EXPECT_EQ(undo.exitCode, 0) << undo.out << undo.err;
    EXPECT_EQ(Differences(source, TakeSnapshot(m_source.Path())), "") << undo.out;
    EXPECT_EQ(Differences(destination, TakeSnapshot(m_destination.Path(), false)), "") << undo.out;
}

} // namespace
