// A copy run and a move run across file systems, killed with SIGKILL at several moments of
// their work, then run again.

#include "ContentManifest.h"
#include "FaultFixtures.h"
#include "tests/support/TempDir.h"

using namespace karvel::test;

namespace {

constexpr std::int64_t kMiB = 1 << 20;

struct KillCase
{
    const char* label;
    bool move;
    bool toDisk;           // from /dev/shm to the disk, where moved files are flushed
    double share;          // of the bytes arrived (to /dev/shm) or of the items gone (to the disk)
    const char* whileMade; // or: as soon as this path stands in the destination
};

// Named by its label in test listings.
void PrintTo(const KillCase& c, std::ostream* out)
{
    *out << c.label;
}

class KilledRun : public ::testing::TestWithParam<KillCase>
{
protected:
    // Large files, a folder that holds large and small ones, many small files: about 40 MiB.
    std::int64_t MakeItems()
    {
        std::int64_t total = 0;
        const auto file = [&](const std::string& name, std::int64_t bytes) {
            WriteSizedFile(m_source / name, bytes, static_cast<unsigned>(total + bytes));
            SetModifiedTime(m_source / name, 2015 + static_cast<int>(total % 7), 1 + static_cast<int>(bytes % 12), 9);
            total += bytes;
        };
        for (const char* name : {"Alpha.iso", "Mike.mkv", "Zulu.tar"})
            file(name, 8 * kMiB);
        MakeDirectory(m_source / "Kilo");
        MakeDirectory(m_source / "Kilo/inner");
        file("Kilo/big.raw", 6 * kMiB);
        for (int i = 0; i < 20; ++i)
            file("Kilo/inner/note" + std::to_string(i), 3000 + i);
        for (int i = 0; i < 60; ++i)
            file(std::string(1, static_cast<char>('a' + i % 26)) + "-item" + std::to_string(i), 40000 + 997 * i);
        return total;
    }

    TempDir m_source{GetParam().toDisk ? "/dev/shm" : ""};
    TempDir m_destination{GetParam().toDisk ? "" : "/dev/shm"};
};

TEST_P(KilledRun, NothingLostNoPartialFileAndSecondRunFinishes)
{
    const KillCase& c = GetParam();
    if (!OnDifferentFileSystems(m_source.Path(), m_destination.Path()))
        GTEST_SKIP() << "/dev/shm is on the same file system as the temporary directory here";
    const std::int64_t total = MakeItems();
    const ContentManifest manifest({m_source.Path()}, m_destination.Path());
    const TransferMode mode = c.move ? TransferMode::Move : TransferMode::Copy;
    const auto arguments = SieveArguments({m_source.Path()}, m_destination.Path(), c.move);

    const std::int64_t before = BytesUsed(m_destination.Path());
    const auto threshold = static_cast<std::int64_t>(c.share * static_cast<double>(total));
    const std::size_t items = ListNames(m_source.Path()).size();
    const auto itemsLeft = static_cast<std::size_t>((1 - c.share) * static_cast<double>(items));
    const RunnerResult killed = RunSieve(arguments, KillWhen([&](const RunnerWatch&) {
                                             if (c.whileMade)
                                                 return Exists(m_destination / c.whileMade);
                                             if (c.toDisk)
                                                 return ListNames(m_source.Path()).size() <= itemsLeft;
                                             return BytesUsed(m_destination.Path()) - before >= threshold;
                                         }));
    // A folder killed while it was built under its hidden name leaves that name; the next run
    // removes it.
    EXPECT_EQ(Joined(manifest.Check({mode, true, false, true})), "")
        << (killed.killed ? "killed" : "finished before the kill");

    const RunnerResult again = RunSieve(arguments);
    EXPECT_EQ(Joined(manifest.Check({mode, false, true})), "");
    EXPECT_EQ(again.exitCode, 0) << again.out << again.err;
}

INSTANTIATE_TEST_SUITE_P(Faults, KilledRun,
                         ::testing::Values(KillCase{"CopyEarly", false, false, 0.05, nullptr},
                                           KillCase{"CopyHalfway", false, false, 0.5, nullptr},
                                           KillCase{"CopyInTheFolder", false, false, 0, "K/Kilo/inner/note3"},
                                           KillCase{"CopyLate", false, false, 0.95, nullptr},
                                           KillCase{"MoveEarly", true, false, 0.05, nullptr},
                                           KillCase{"MoveHalfway", true, false, 0.5, nullptr},
                                           KillCase{"MoveInTheFolder", true, false, 0, "K/Kilo/inner/note3"},
                                           KillCase{"MoveLate", true, false, 0.95, nullptr},
                                           KillCase{"MoveToDiskHalfway", true, true, 0.5, nullptr},
                                           KillCase{"MoveToDiskCopyArrived", true, true, 0, "M/Mike.mkv"}),
                         [](const auto& test) { return std::string(test.param.label); });

} // namespace
