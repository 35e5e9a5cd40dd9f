// Runs cut off by a power cut at chosen moments and at random ones: afterwards nothing is lost,
// nothing unfinished stands under a final name, and a second run finishes the job.

#include "ContentManifest.h"
#include "FaultFixtures.h"
#include "PowerCutRig.h"
#include "tests/support/TempDir.h"

#include <chrono>
#include <random>
#include <thread>
#include <unistd.h>

using namespace karvel::test;

namespace {

enum class Layout
{
    SameExt4,
    SameXfs,
    Ext4ToXfs,
    XfsToExt4,
};

struct CutCase
{
    const char* label;
    bool move;
    Layout layout;
    const char* pauseAt; // nullptr: a random moment
};

void PrintTo(const CutCase& c, std::ostream* out)
{
    *out << c.label;
}

class PowerCut : public ::testing::TestWithParam<CutCase>
{
protected:
    void SetUp() override
    {
        if (const std::string why = PowerCutUnavailable(); !why.empty())
            GTEST_SKIP() << why;
        m_rig = std::make_unique<PowerCutRig>();
        const Layout layout = GetParam().layout;
        const bool sourceOnExt4 = layout == Layout::SameExt4 || layout == Layout::Ext4ToXfs;
        const bool targetOnExt4 = layout == Layout::SameExt4 || layout == Layout::XfsToExt4;
        m_source = (sourceOnExt4 ? m_rig->Ext4() : m_rig->Xfs()) + "/source";
        m_destination = (targetOnExt4 ? m_rig->Ext4() : m_rig->Xfs()) + "/sorted";
        MakeDirectory(m_source);
        MakeDirectory(m_destination);
    }

    // A few hundred small files of every letter, folders with a sub-folder, a link.
    void MakeItems()
    {
        for (int i = 0; i < 240; ++i) {
            const std::string name = std::string(1, static_cast<char>('a' + i % 26)) + "-file" + std::to_string(i);
            WriteSizedFile(m_source + "/" + name, 1024 + 97 * i, static_cast<unsigned>(i + 1));
            SetModifiedTime(m_source + "/" + name, 2016 + i % 5, 1 + i % 12, 1 + i % 28);
        }
        for (const char* folder : {"Kilo", "Papa", "Romeo"}) {
            const std::string root = m_source + "/" + folder;
            MakeDirectory(root);
            MakeDirectory(root + "/inner");
            for (int i = 0; i < 15; ++i)
                WriteSizedFile(root + "/part" + std::to_string(i), 2000 + 131 * i, static_cast<unsigned>(1000 + i));
            for (int i = 0; i < 5; ++i)
                WriteSizedFile(root + "/inner/deep" + std::to_string(i), 3000 + i, static_cast<unsigned>(2000 + i));
        }
        ::symlink("a-file0", (m_source + "/link-to-a").c_str());
        m_rig->SyncAll(); // the items are on the disk before the run begins
    }

    std::unique_ptr<PowerCutRig> m_rig;
    std::string m_source;
    std::string m_destination;
};

TEST_P(PowerCut, NothingLostNothingUnfinishedNamedAndTheNextRunFinishes)
{
    const CutCase& c = GetParam();
    MakeItems();
    const ContentManifest manifest({m_source}, m_destination);
    const TransferMode mode = c.move ? TransferMode::Move : TransferMode::Copy;
    const auto arguments = SieveArguments({m_source}, m_destination, c.move);

    Worker runner = m_rig->StartRunner(arguments, c.pauseAt ? c.pauseAt : "");
    if (c.pauseAt) {
        ASSERT_TRUE(runner.stopped) << "the run never reached " << c.pauseAt << "\n" << OutputOf(runner);
    } else {
        // A moment somewhere in the run, which takes a few hundred milliseconds here.
        std::mt19937 random(static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
        std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(5, 400)(random)));
    }
    const std::string log = OutputOf(runner);
    m_rig->Cut(runner);

    // A run that said it was complete is complete on the disk. (Its log goes to a file,
    // buffered: a run held still after its end may not have written it out yet.)
    const bool complete =
        (c.pauseAt && std::string(c.pauseAt) == "ended") || log.find("Operation complete.") != std::string::npos;
    CheckOptions afterCut{mode, !complete, complete};
    afterCut.hiddenLeftoversAllowed = !complete;
    EXPECT_EQ(Joined(manifest.Check(afterCut)), "") << "after the cut\n" << log;

    Worker again = m_rig->StartRunner(arguments, "");
    PowerCutRig::Finish(again);
    EXPECT_EQ(again.exitCode, 0) << OutputOf(again);
    EXPECT_EQ(Joined(manifest.Check({mode, false, true})), "") << "after the second run\n" << OutputOf(again);
}

constexpr bool kCopy = false;
constexpr bool kMove = true;

INSTANTIATE_TEST_SUITE_P(Cuts, PowerCut,
                         ::testing::Values(
                             // Copies, across file systems and on one.
                             CutCase{"CopyDuringTheCount", kCopy, Layout::Ext4ToXfs, "counted"},
                             CutCase{"CopyInABatch", kCopy, Layout::Ext4ToXfs, "staged:120"},
                             CutCase{"CopyBetweenDataFlushAndNames", kCopy, Layout::Ext4ToXfs, "data-flushed"},
                             CutCase{"CopyBetweenNamesAndTheirFlush", kCopy, Layout::Ext4ToXfs, "named"},
                             CutCase{"CopyFolderBuilt", kCopy, Layout::Ext4ToXfs, "folder-built:2"},
                             CutCase{"CopyFolderPlaced", kCopy, Layout::XfsToExt4, "folder-placed:2"},
                             CutCase{"CopyAfterTheRun", kCopy, Layout::Ext4ToXfs, "ended"},
                             CutCase{"CopyOnExt4InABatch", kCopy, Layout::SameExt4, "staged:120"},
                             CutCase{"CopyOnExt4Named", kCopy, Layout::SameExt4, "named"},
                             CutCase{"CopyOnXfsAfterTheRun", kCopy, Layout::SameXfs, "ended"},
                             CutCase{"CopyAtRandom", kCopy, Layout::XfsToExt4, nullptr},
                             // Moves across file systems.
                             CutCase{"MoveInABatch", kMove, Layout::Ext4ToXfs, "staged:120"},
                             CutCase{"MoveBetweenDataFlushAndNames", kMove, Layout::Ext4ToXfs, "data-flushed"},
                             CutCase{"MoveBetweenNamesAndTheirFlush", kMove, Layout::XfsToExt4, "named"},
                             CutCase{"MoveBetweenNamesAndRemovals", kMove, Layout::Ext4ToXfs, "names-flushed"},
                             CutCase{"MoveAmidTheRemovals", kMove, Layout::XfsToExt4, "source-removed:60"},
                             CutCase{"MoveFolderBuilt", kMove, Layout::XfsToExt4, "folder-built:2"},
                             CutCase{"MoveFolderPlaced", kMove, Layout::Ext4ToXfs, "folder-placed:2"},
                             CutCase{"MoveAfterTheRun", kMove, Layout::XfsToExt4, "ended"},
                             CutCase{"MoveAtRandom", kMove, Layout::Ext4ToXfs, nullptr},
                             CutCase{"MoveAtRandomBack", kMove, Layout::XfsToExt4, nullptr},
                             // Moves on one file system: renames, and the one flush at the end.
                             CutCase{"MoveOnExt4DuringTheCount", kMove, Layout::SameExt4, "counted"},
                             CutCase{"MoveOnExt4AfterTheRun", kMove, Layout::SameExt4, "ended"},
                             CutCase{"MoveOnXfsAfterTheRun", kMove, Layout::SameXfs, "ended"},
                             CutCase{"MoveOnXfsAtRandom", kMove, Layout::SameXfs, nullptr}),
                         [](const auto& test) { return std::string(test.param.label); });

} // namespace
