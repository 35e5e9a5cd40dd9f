// Sorting a folder into bins inside itself (the destination is a source), and into a folder
// that lies inside a source (Downloads/Sorted): bins and the destination are never items.

#include "ContentManifest.h"
#include "FaultFixtures.h"
#include "tests/support/TempDir.h"

#include <algorithm>

using namespace karvel::test;

namespace {

struct InPlaceCase
{
    const char* label;
    bool move;
    std::vector<std::string> by;
    const char* earlierBin; // a bin of an earlier run, as the rule names it
};

void PrintTo(const InPlaceCase& c, std::ostream* out)
{
    *out << c.label;
}

// Files of many first characters and months, folders with content, and a bin of an earlier
// run whose own time (today: items arrived in it) says nothing of the date it stands for.
std::vector<std::string> FillDownloads(const TempDir& downloads, const std::string& earlier)
{
    std::vector<std::string> items;
    const char* starts[] = {"alpha", "Beta", "7zip", "_under", "-dash", "zeta", "quiz"};
    for (int i = 0; i < 40; ++i) {
        const std::string name = std::string(starts[i % 7]) + "-" + std::to_string(i) + ".txt";
        WriteFile(downloads / name, "item " + std::to_string(i));
        SetModifiedTime(downloads / name, 2019 + i % 3, 1 + i % 12, 1 + i % 28);
        items.push_back(name);
    }
    for (const std::string folder : {"Photos", "music", "2021 trip"}) {
        MakeDirectory(downloads / folder);
        WriteFile(downloads / (folder + "/inside.txt"), folder);
        SetModifiedTime(downloads / folder, 2020, 9, 3);
        items.push_back(folder);
    }
    MakeDirectory(downloads / earlier);
    WriteFile(downloads / (earlier + "/sorted-before.txt"), "an earlier run's item");
    return items;
}

// Paths, kinds, bytes and times alike.
bool SameTree(const Tree& a, const Tree& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
        return x.first == y.first && x.second.kind == y.second.kind && x.second.hash == y.second.hash &&
               x.second.mtimeNs == y.second.mtimeNs;
    });
}

class SortInPlace : public ::testing::TestWithParam<InPlaceCase>
{
};

TEST_P(SortInPlace, BinsAreNeverItemsAndASecondRunChangesNothing)
{
    const InPlaceCase& c = GetParam();
    TempDir downloads;
    const std::vector<std::string> items = FillDownloads(downloads, c.earlierBin);
    const Tree before = ScanTree(downloads.Path());

    const RunnerResult first = RunSieve(SieveArguments({downloads.Path()}, downloads.Path(), c.move, c.by));
    EXPECT_EQ(first.exitCode, 0) << first.out << first.err;
    EXPECT_TRUE(first.ErrorLines().empty()) << first.out;

    const Tree after = ScanTree(downloads.Path());
    for (const auto& item : items) {
        // Each item whole in exactly one bin, directly inside it (no bin inside a bin).
        std::vector<std::string> copies;
        for (const auto& [path, state] : after) {
            const auto slash = path.find('/');
            if (slash != std::string::npos && path.substr(slash + 1) == item)
                copies.push_back(path);
        }
        ASSERT_EQ(copies.size(), 1u) << item << "\n" << first.out;
        EXPECT_EQ(after.at(copies[0]).hash, before.at(item).hash) << item;
        EXPECT_EQ(after.count(item), c.move ? 0u : 1u) << item;
    }
    EXPECT_EQ(after.count(std::string(c.earlierBin) + "/sorted-before.txt"), 1u);

    const RunnerResult second = RunSieve(SieveArguments({downloads.Path()}, downloads.Path(), c.move, c.by));
    EXPECT_EQ(second.exitCode, 0) << second.out << second.err;
    EXPECT_TRUE(second.ErrorLines().empty()) << second.out;
    if (c.move) {
        EXPECT_TRUE(SameTree(ScanTree(downloads.Path()), after)); // the bins as they were
    } else {
        // A copy takes the items left in the source again (replacing their copies); no bin moves.
        const Tree again = ScanTree(downloads.Path());
        EXPECT_EQ(again.size(), after.size());
        for (const auto& [path, state] : after)
            EXPECT_EQ(again.count(path), 1u) << path;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, SortInPlace,
    ::testing::Values(InPlaceCase{"LettersCopy", false, {"--by", "smart"}, "Q"},
                      InPlaceCase{"LettersMove", true, {"--by", "smart"}, "Q"},
                      InPlaceCase{"FirstCharactersMove", true, {"--by", "all", "--first-character"}, "-"},
                      InPlaceCase{"DatesCopy", false, {"--by", "date", "--mask", "yyyy-mm"}, "2020-09"},
                      InPlaceCase{"DatesMove", true, {"--by", "date", "--mask", "yyyy-mm"}, "2020-09"},
                      InPlaceCase{"MonthNamesMove", true, {"--by", "date", "--mask", "mmm yyyy"}, "Sep 2020"},
                      InPlaceCase{"UndatedBinMove",
                                  true,
                                  {"--by", "date", "--mask", "yyyy-mm", "--date-taken", "--undated", "No date"},
                                  "No date"}),
    [](const auto& test) { return std::string(test.param.label); });

// Downloads/Sorted: the folder that holds the destination stays where it is, without a
// failure line, in either mode; every other item arrives.
TEST(SortIntoASubFolder, TheFolderHoldingTheDestinationIsNoItem)
{
    for (const bool move : {false, true}) {
        TempDir downloads;
        WriteFile(downloads / "apple.txt", "apple");
        MakeDirectory(downloads / "Music");
        WriteFile(downloads / "Music/song.ogg", "song");
        MakeDirectory(downloads / "Sorted");
        MakeDirectory(downloads / "Sorted/Inbox");
        const std::string destination = downloads / "Sorted/Inbox";

        const RunnerResult result = RunSieve(SieveArguments({downloads.Path()}, destination, move));

        EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
        EXPECT_TRUE(result.ErrorLines().empty()) << result.out;
        EXPECT_EQ(ReadFile(destination + "/A/apple.txt"), "apple");
        EXPECT_EQ(ReadFile(destination + "/M/Music/song.ogg"), "song");
        EXPECT_TRUE(IsDirectory(downloads / "Sorted/Inbox"));
        EXPECT_EQ(Exists(downloads / "apple.txt"), !move);
    }
}

} // namespace
