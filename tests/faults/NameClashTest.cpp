// The same name twice: in two sources, already in the bin, or a bin name taken by a file.

#include "ContentManifest.h"
#include "FaultFixtures.h"
#include "tests/support/TempDir.h"

using namespace karvel::test;

namespace {

enum class Clash
{
    TwoSources,   // both sources hold "report.txt"
    InBinAlready, // the bin holds a "report.txt" of its own
    BinIsAFile,   // "R" in the destination is a file, so the bin cannot be made
    FolderThere,  // the bin holds a folder named "report.txt", with a file in it
};

struct ClashCase
{
    const char* label;
    Clash clash;
    bool move;
    const char* line;     // the failure line, or "" when the run succeeds
    const char* inBinNow; // what destination/R/report.txt holds afterwards ("" for nothing)
};

// Named by its label in test listings.
void PrintTo(const ClashCase& c, std::ostream* out)
{
    *out << c.label;
}

class SameNameTwice : public ::testing::TestWithParam<ClashCase>
{
};

TEST_P(SameNameTwice, NothingReplacedThatAMoveWouldDestroy)
{
    const ClashCase& c = GetParam();
    TempDir first, second, destination;
    WriteFile(first / "report.txt", "first");
    WriteFile(first / "apple.txt", "apple");
    std::vector<std::string> sources = {first.Path()};
    switch (c.clash) {
    case Clash::TwoSources:
        WriteFile(second / "report.txt", "second");
        sources.push_back(second.Path());
        break;
    case Clash::InBinAlready:
        MakeDirectory(destination / "R");
        WriteFile(destination / "R/report.txt", "already there");
        break;
    case Clash::BinIsAFile:
        WriteFile(destination / "R", "a file where the bin would be");
        break;
    case Clash::FolderThere:
        MakeDirectory(destination / "R");
        MakeDirectory(destination / "R/report.txt");
        WriteFile(destination / "R/report.txt/inside", "the user's");
        break;
    }
    const ContentManifest manifest(sources, destination.Path());

    const RunnerResult result = RunSieve(SieveArguments(sources, destination.Path(), c.move));

    EXPECT_EQ(Joined(manifest.Check({c.move ? TransferMode::Move : TransferMode::Copy})), "");
    if (*c.line) {
        EXPECT_TRUE(result.LogHas(c.line)) << result.out << result.err;
    }
    if (*c.inBinNow) {
        EXPECT_EQ(ReadFile(destination / "R/report.txt"), c.inBinNow);
    }
    EXPECT_EQ(result.exitCode, *c.line ? 1 : 0) << result.out << result.err;
    EXPECT_TRUE(*c.line || result.ErrorLines().empty()) << result.out;
}

INSTANTIATE_TEST_SUITE_P(Faults, SameNameTwice,
                         ::testing::Values(ClashCase{"CopyFromTwoSources", Clash::TwoSources, false, "", "second"},
                                           ClashCase{"MoveFromTwoSources", Clash::TwoSources, true,
                                                     "MoveFile Error (File exists) on report.txt", "first"},
                                           ClashCase{"CopyOntoBinFile", Clash::InBinAlready, false, "", "first"},
                                           ClashCase{"MoveOntoBinFile", Clash::InBinAlready, true,
                                                     "MoveFile Error (File exists) on report.txt", "already there"},
                                           ClashCase{"CopyWhereBinIsAFile", Clash::BinIsAFile, false,
                                                     "CopyFile Error (Not a directory) on report.txt", ""},
                                           ClashCase{"MoveWhereBinIsAFile", Clash::BinIsAFile, true,
                                                     "MoveFile Error (Not a directory) on report.txt", ""},
                                           ClashCase{"CopyWhereAFolderHasItsName", Clash::FolderThere, false,
                                                     "CopyFile Error (Is a directory) on report.txt", ""},
                                           ClashCase{"MoveWhereAFolderHasItsName", Clash::FolderThere, true,
                                                     "MoveFile Error (File exists) on report.txt", ""}),
                         [](const auto& test) { return std::string(test.param.label); });

} // namespace
