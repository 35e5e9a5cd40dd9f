// A bin on a small tmpfs that runs out of space in the middle of a large file or a folder.

#include "ContentManifest.h"
#include "FaultFixtures.h"
#include "tests/support/TempDir.h"

#include <optional>

using namespace karvel::test;

namespace {

// 1 << 20 = 1048576 bytes.
constexpr std::int64_t kMiB = 1 << 20;

struct FullDiskCase
{
    const char* label;
    bool move;
    bool folder;         // the item that does not fit is a folder, not one large file
    bool existingTarget; // its bin already holds an older file of that name
};

// Named by its label in test listings.
void PrintTo(const FullDiskCase& c, std::ostream* out)
{
    *out << c.label;
}

// Each case runs against a 6 MiB tmpfs mounted over m_disk, which holds the destination, so the
// bin fills part of the way through the large item.
class FullDisk : public ::testing::TestWithParam<FullDiskCase>
{
protected:
    void SetUp() override
    {
        KARVEL_SKIP_UNLESS_ROOT("mount a small tmpfs");
        // 6 MiB cannot hold the 16 MiB file, nor the folder's 5 × 1 + 4 × 2 = 13 MiB, but it
        // leaves room for the four 4096-byte files.
        m_mount.emplace(ScratchMount::Tmpfs(m_disk.Path(), 6 * kMiB));
        m_destination = m_disk / "dest";
        MakeDirectory(m_destination);
    }

    TempDir m_source;
    TempDir m_disk;
    std::optional<ScratchMount> m_mount; // after the directories: unmounted first
    std::string m_destination;
};

TEST_P(FullDisk, NoPartialTargetSourceWholeFailureLoggedRunGoesOn)
{
    const FullDiskCase& c = GetParam();
    std::string large;
    if (c.folder) {
        large = "Gallery";
        MakeDirectory(m_source / large);
        MakeDirectory(m_source / (large + "/raw"));
        for (unsigned i = 0; i < 5; ++i)
            WriteSizedFile(m_source / (large + "/photo" + std::to_string(i)), kMiB, i);
        for (unsigned i = 0; i < 4; ++i)
            WriteSizedFile(m_source / (large + "/raw/shot" + std::to_string(i)), 2 * kMiB, 10 + i);
    } else {
        large = "big.bin";
        WriteSizedFile(m_source / large, 16 * kMiB, 1);
        SetModifiedTime(m_source / large, 2021, 3, 4);
    }
    if (c.existingTarget) {
        // The bin is the item's first letter in upper case: "big.bin" goes to B and "Gallery" goes
        // to G.
        const std::string bin = m_destination + "/" + std::string(1, static_cast<char>(std::toupper(large[0])));
        MakeDirectory(bin);
        // In the folder cases this too is a file, standing under the folder's name in its bin.
        WriteFile(bin + "/" + large, "the older file, kept whole when the new one does not fit");
    }
    // Each small file is seeded with the first byte of its name. Names start with a letter, a
    // digit and '~', so each goes to a different kind of bin.
    for (const char* name : {"apple.txt", "7 notes.txt", "zebra.txt", "~draft.txt"})
        WriteSizedFile(m_source / name, 4096, name[0]);

    const ContentManifest manifest({m_source.Path()}, m_destination);
    const RunnerResult result = RunSieve(SieveArguments({m_source.Path()}, m_destination, c.move));

    EXPECT_EQ(Joined(manifest.Check({c.move ? TransferMode::Move : TransferMode::Copy})), "");
    // Only the large item may be missing. A partial copy left behind could fill the 6 MiB, and
    // then the small files would fail too.
    EXPECT_EQ(manifest.ItemsNotTakenIn(), std::vector<std::string>{large}) << result.out;
    ExpectTruthfulReport(manifest.ItemsNotTakenIn(), result);
}

INSTANTIATE_TEST_SUITE_P(Faults, FullDisk,
                         ::testing::Values(FullDiskCase{"CopyLargeFile", false, false, false},
                                           FullDiskCase{"CopyLargeFileOverOlderOne", false, false, true},
                                           FullDiskCase{"CopyFolder", false, true, false},
                                           FullDiskCase{"CopyFolderIntoExistingOne", false, true, true},
                                           FullDiskCase{"MoveLargeFile", true, false, false},
                                           FullDiskCase{"MoveFolder", true, true, false}),
                         [](const auto& test) { return std::string(test.param.label); });

} // namespace
