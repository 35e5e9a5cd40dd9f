// Awkward names, a destination inside or equal to a source, and sources that change under a
// running sieve.

#include "ContentManifest.h"
#include "FaultFixtures.h"
#include "tests/support/TempDir.h"

#include <cstdio>
#include <unistd.h>

using namespace karvel::test;

namespace {

TransferMode ModeOf(bool move)
{
    return move ? TransferMode::Move : TransferMode::Copy;
}

class Paths : public ::testing::TestWithParam<bool>
{
};

TEST_P(Paths, AwkwardNamesArriveWhole)
{
    const bool move = GetParam();
    TempDir source, destination;
    const std::vector<std::string> names = {"caf\xff\xfe not utf-8",
                                            "two\nlines",
                                            "-rf",
                                            "--destination",
                                            "#notes",
                                            std::string(255, 'x'),
                                            std::string(1, 'e') + std::string(254, '\xe9')};
    for (const std::string& name : names)
        WriteFile(source / name, "item " + name);
    MakeDirectory(source / "-folder\nwith a break");
    WriteFile(source / "-folder\nwith a break/\xff", "inside");
    const ContentManifest manifest({source.Path()}, destination.Path());

    const RunnerResult result = RunSieve(SieveArguments({source.Path()}, destination.Path(), move));

    EXPECT_EQ(Joined(manifest.Check({ModeOf(move), false, true})), "");
    ExpectTruthfulReport(manifest.ItemsNotTakenIn(), result);
}

TEST_P(Paths, DestinationInsideSourceIsNeverPutIntoItself)
{
    const bool move = GetParam();
    TempDir source;
    WriteFile(source / "apple.txt", "apple");
    MakeDirectory(source / "Music");
    WriteFile(source / "Music/song", "la");
    const std::string destination = source / "sorted";
    MakeDirectory(destination);
    MakeDirectory(destination + "/S");
    WriteFile(destination + "/S/earlier.txt", "sorted before");
    const ContentManifest manifest({source.Path()}, destination);

    const RunnerResult result = RunSieve(SieveArguments({source.Path()}, destination, move));

    EXPECT_EQ(Joined(manifest.Check({ModeOf(move), false, true})), "");
    EXPECT_FALSE(Exists(destination + "/S/sorted"));
    // The destination is the run's own output, not an item: left alone, and no failure.
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_TRUE(result.ErrorLines().empty()) << result.out;
}

TEST_P(Paths, DestinationEqualToSourceLosesNothing)
{
    const bool move = GetParam();
    TempDir source;
    WriteFile(source / "apple.txt", "apple");
    WriteFile(source / "1999.txt", "digits");
    MakeDirectory(source / "Music");
    WriteFile(source / "Music/song", "la");
    const ContentManifest manifest({source.Path()}, source.Path());

    const RunnerResult result = RunSieve(SieveArguments({source.Path()}, source.Path(), move));

    EXPECT_EQ(Joined(manifest.Check({ModeOf(move)})), "");
    EXPECT_EQ(result.exitCode == 0, result.ErrorLines().empty()) << result.out << result.err;
    EXPECT_NE(result.exitCode, 2) << result.err;
}

// Sieving a bin again into its own destination: each item's target is the item itself.
TEST_P(Paths, SourceThatIsABinOfTheDestinationKeepsItsItems)
{
    const bool move = GetParam();
    TempDir destination;
    const std::string bin = destination / "A/";
    MakeDirectory(bin);
    WriteFile(bin + "apple", "precious");
    ASSERT_EQ(::symlink("apple", (bin + "alias").c_str()), 0);
    MakeDirectory(bin + "Avocado");
    WriteFile(bin + "Avocado/seed", "green");
    const ContentManifest manifest({bin}, destination.Path());

    const RunnerResult result = RunSieve(SieveArguments({bin}, destination.Path(), move));

    EXPECT_EQ(Joined(manifest.Check({ModeOf(move)})), "");
    EXPECT_EQ(ReadFile(bin + "apple"), "precious");
    EXPECT_EQ(result.exitCode == 0, result.ErrorLines().empty()) << result.out << result.err;
}

INSTANTIATE_TEST_SUITE_P(Faults, Paths, ::testing::Values(false, true),
                         [](const auto& test) { return test.param ? "Move" : "Copy"; });

// While the first source's large file is on its way, the later sources change: one is moved
// away and a file takes its name, one is moved away, one loses an entry that was counted.
TEST(SourcesChangingDuringTheRun, EachIsTheFolderOpenedAtTheStart)
{
    TempDir busy, turnsIntoFile, vanishes, losesEntry, aside, destination("/dev/shm");
    WriteSizedFile(busy / "big.bin", 48 << 20, 5);
    WriteFile(turnsIntoFile / "t.txt", "t");
    WriteFile(vanishes / "v.txt", "v");
    WriteFile(losesEntry / "kept.txt", "kept");
    WriteFile(losesEntry / "removed.txt", "removed");
    const std::vector<std::string> sources = {busy.Path(), turnsIntoFile.Path(), vanishes.Path(), losesEntry.Path()};
    const ContentManifest manifest(sources, destination.Path());
    const auto park = [&](const std::string& from, const std::string& to) {
        ASSERT_EQ(std::rename(from.c_str(), to.c_str()), 0) << from;
    };
    const std::string fileAt = turnsIntoFile.Path().substr(0, turnsIntoFile.Path().size() - 1);
    const std::string vanished = vanishes.Path().substr(0, vanishes.Path().size() - 1);

    bool changed = false;
    const RunnerResult result =
        RunSieve(SieveArguments(sources, destination.Path(), false), KillWhen([&](const RunnerWatch& runner) {
                     if (!changed && runner.HoldsOpen(busy / "big.bin")) {
                         changed = true;
                         park(fileAt, aside / "was-a-source");
                         WriteFile(fileAt, "now a file");
                         park(vanished, aside / "vanished");
                         park(losesEntry / "removed.txt", aside / "removed.txt");
                     }
                     return false;
                 }));
    ASSERT_TRUE(changed) << "the run ended before the sources could change";
    // Each source was opened as given when the run started: one moved away since is still the
    // folder the run sieves, and nothing takes its place by its path.
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_TRUE(result.ErrorLines().empty()) << result.out;
    EXPECT_TRUE(Exists(destination / "K/kept.txt"));
    EXPECT_EQ(ReadFile(destination / "T/t.txt"), "t");
    EXPECT_EQ(ReadFile(destination / "V/v.txt"), "v");
    EXPECT_FALSE(Exists(destination / "N"));
    EXPECT_EQ(ReadFile(fileAt), "now a file");

    // Put everything back where the manifest saw it.
    std::remove(fileAt.c_str());
    park(aside / "was-a-source", fileAt);
    park(aside / "vanished", vanished);
    park(aside / "removed.txt", losesEntry / "removed.txt");
    EXPECT_EQ(Joined(manifest.Check({TransferMode::Copy})), "");
}

} // namespace
