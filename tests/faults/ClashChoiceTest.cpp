// What an item does when its bin holds another of its name, as the user chose: each case ends
// with the bin, the source and the Trash as the choice says, nothing lost, and an undo that
// brings all three back as they were.

#include "FaultFixtures.h"
#include "TreeSnapshot.h"
#include "tests/support/TempDir.h"

#include <algorithm>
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

class ClashChoice : public ::testing::TestWithParam<std::tuple<ClashCase, bool>>
{
protected:
    ClashChoice()
    {
        ::setenv("XDG_STATE_HOME", (m_home / "state").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (m_home / "data").c_str(), 1);
    }

    TempDir m_home;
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
