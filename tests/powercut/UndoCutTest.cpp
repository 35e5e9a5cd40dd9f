// Power cuts during a run and during its undo, with the journals on a file system that is cut
// too: an undo after the cut, or given again after a cut undo, brings back the sources exactly
// and leaves the destination as it was before the run.

#include "FaultFixtures.h"
#include "PowerCutRig.h"
#include "TreeSnapshot.h"
#include "tests/support/TempDir.h"

#include <cstdlib>
#include <memory>
#include <unistd.h>

using namespace karvel::test;

namespace {

struct UndoCut
{
    const char* label;
    bool move;
    bool sourceOnExt4;
    bool destinationOnExt4;
    const char* runCut;  // the run is cut here, or nullptr: it ends
    const char* undoCut; // the first undo is cut here, or nullptr
    bool watch = false;  // the run is a watch (always cut: it never ends by itself)
};

void PrintTo(const UndoCut& c, std::ostream* out)
{
    *out << c.label;
}

class UndoPowerCut : public ::testing::TestWithParam<UndoCut>
{
protected:
    void SetUp() override
    {
        if (const std::string why = PowerCutUnavailable(); !why.empty())
            GTEST_SKIP() << why;
        m_rig = std::make_unique<PowerCutRig>();
        const UndoCut& c = GetParam();
        m_source = (c.sourceOnExt4 ? m_rig->Ext4() : m_rig->Xfs()) + "/source/";
        m_destination = (c.destinationOnExt4 ? m_rig->Ext4() : m_rig->Xfs()) + "/sorted/";
        MakeDirectory(m_source);
        MakeDirectory(m_destination);
        ::setenv("XDG_STATE_HOME", (m_rig->Ext4() + "/state").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (m_rig->Xfs() + "/data").c_str(), 1);
    }

    // Small files of every letter, two folders, and a bin that already holds a clashing name.
    void MakeItems()
    {
        for (int i = 0; i < 200; ++i) {
            const std::string name = std::string(1, static_cast<char>('a' + i % 26)) + "-file" + std::to_string(i);
            WriteSizedFile(m_source + name, 1024 + 97 * i, static_cast<unsigned>(i + 1));
            SetModifiedTime(m_source + name, 2016 + i % 5, 1 + i % 12, 1 + i % 28);
            SetMode(m_source + name, i % 3 == 0 ? 0600 : 0644);
        }
        for (const char* folder : {"Kilo", "Papa"}) {
            MakeDirectory(m_source + folder);
            for (int i = 0; i < 10; ++i)
                WriteSizedFile(m_source + folder + "/part" + std::to_string(i), 2000 + 131 * i,
                               static_cast<unsigned>(1000 + i));
        }
        MakeDirectory(m_destination + "A");
        WriteFile(m_destination + "A/a-file0", "the bin's own, older than the run");
        // A copy merges Kilo into the bin's: one file there differs, one is only there.
        if (!GetParam().move) {
            MakeDirectory(m_destination + "K");
            MakeDirectory(m_destination + "K/Kilo");
            WriteFile(m_destination + "K/Kilo/part3", "the bin's own part3");
            WriteFile(m_destination + "K/Kilo/mine", "only in the bin");
        }
        m_rig->SyncAll();
    }

    Worker Start(const std::vector<std::string>& arguments, const char* cutAt)
    {
        Worker worker = m_rig->StartRunner(arguments, cutAt ? cutAt : "");
        if (!cutAt) {
            PowerCutRig::Finish(worker);
        } else {
            EXPECT_TRUE(worker.stopped) << "never reached " << cutAt << "\n" << OutputOf(worker);
            m_rig->Cut(worker);
        }
        return worker;
    }

    std::unique_ptr<PowerCutRig> m_rig;
    std::string m_source;
    std::string m_destination;
};

TEST_P(UndoPowerCut, UndoAfterTheCutBringsEverythingBack)
{
    const UndoCut& c = GetParam();
    MakeItems();
    const Snapshot sources = TakeSnapshot(m_source);
    const Snapshot destination = TakeSnapshot(m_destination, false);
    const std::vector<std::string> undo{"--undo", "--yes"};

    const std::vector<std::string> watch{"--watch", "--settle", "1"};
    const Worker run = Start(
        SieveArguments({m_source}, m_destination, c.move, c.watch ? watch : std::vector<std::string>{}), c.runCut);
    const Worker cutUndo = c.undoCut ? Start(undo, c.undoCut) : Worker{};
    Worker last = Start(undo, nullptr);
    EXPECT_EQ(last.exitCode, 0) << OutputOf(run) << OutputOf(cutUndo) << OutputOf(last);
    EXPECT_EQ(Differences(sources, TakeSnapshot(m_source)), "") << OutputOf(last);
    EXPECT_EQ(Differences(destination, TakeSnapshot(m_destination, false)), "") << OutputOf(last);
    EXPECT_EQ(ListNames(m_rig->Xfs() + "/data/Trash/files"), std::vector<std::string>{});
    EXPECT_EQ(ListNames(m_rig->Xfs() + "/data/Trash/info"), std::vector<std::string>{});
}

constexpr bool kCopy = false;
constexpr bool kMove = true;

INSTANTIATE_TEST_SUITE_P(
    Cuts, UndoPowerCut,
    ::testing::Values(UndoCut{"MoveOnExt4CutAfterRenames", kMove, true, true, "named", nullptr},
                      UndoCut{"MoveAcrossCutAmidRemovals", kMove, true, false, "source-removed:60", nullptr},
                      UndoCut{"MoveAcrossCutBeforeRemovals", kMove, false, true, "names-flushed", nullptr},
                      UndoCut{"CopyAcrossCutAfterNames", kCopy, true, false, "named", nullptr},
                      // The journal beside the data: one flush carries both.
                      UndoCut{"CopyOnExt4CutBeforeNames", kCopy, true, true, "data-flushed", nullptr},
                      UndoCut{"CopyOnExt4CutAfterNames", kCopy, true, true, "named", nullptr},
                      UndoCut{"MoveToExt4CutBeforeNames", kMove, false, true, "data-flushed", nullptr},
                      UndoCut{"CopyOnXfsCutAfterNames", kCopy, false, false, "named", nullptr},
                      UndoCut{"CopyCutAmidMerge", kCopy, true, false, "merge-copied", nullptr},
                      UndoCut{"CopyCutAsTheOldFileIsKept", kCopy, false, false, "merge-kept", nullptr},
                      UndoCut{"MoveOnXfsUndoCut", kMove, false, false, nullptr, "item-undone:100"},
                      UndoCut{"MoveAcrossUndoCutAmidRemovals", kMove, false, true, nullptr, "source-removed:50"},
                      UndoCut{"CopyAcrossUndoCut", kCopy, true, false, nullptr, "item-undone:100"},
                      UndoCut{"MoveAcrossCutThenUndoCut", kMove, true, false, "names-flushed", "item-undone:30"},
                      UndoCut{"WatchMoveAcrossCutAfterNames", kMove, true, false, "names-flushed", nullptr, true},
                      UndoCut{"WatchCopyOnExt4CutAfterNames", kCopy, true, true, "named", nullptr, true}),
    [](const auto& test) { return std::string(test.param.label); });

} // namespace
