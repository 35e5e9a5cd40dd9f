// Copies with a second worker giving each file its metadata: the log, its order, the failures
// and a stop must come out as with one worker.

#include "ContentManifest.h"
#include "FaultFixtures.h"
#include "core/engine/SieveRun.h"
#include "core/system/FileServices.h"
#include "tests/support/RecordingRunView.h"
#include "tests/support/TempDir.h"

#include <cstdlib>
#include <optional>

using namespace karvel::test;

namespace {

constexpr std::int64_t kMiB = 1 << 20;

class CopyWorkers final
{
public:
    explicit CopyWorkers(int count) { ::setenv("KARVEL_COPY_WORKERS", std::to_string(count).c_str(), 1); }
    ~CopyWorkers() { ::unsetenv("KARVEL_COPY_WORKERS"); }
};

// The names of a directory in the order a listing gives them.
std::vector<std::string> ListingOrder(const std::string& directory)
{
    std::vector<std::string> names;
    karvel::DirectoryListing listing(directory);
    while (const auto entry = listing.Next())
        names.push_back(entry->name);
    return names;
}

bool HasHiddenNames(const std::string& directory)
{
    for (const std::string& bin : ListNames(directory))
        for (const std::string& name : ListNames(directory + "/" + bin))
            if (name[0] == '.')
                return true;
    return false;
}

// Many small files and, among them, a few too large for the bin's small disk: the failure lines
// name the large ones in the source's listing order, every other file arrives whole, and the
// whole log (stamps aside) is the one a single worker writes.
TEST(CopyWorkersTest, FailuresAmidManyCopiesAreLoggedAtTheirItemsAsWithOneWorker)
{
    KARVEL_SKIP_UNLESS_ROOT("mount a small tmpfs");
    for (const bool move : {false, true}) {
        SCOPED_TRACE(move ? "move" : "copy");
        std::vector<std::string> logs[2];
        for (const int workers : {1, 2}) {
            SCOPED_TRACE(workers);
            TempDir source, disk;
            const ScratchMount mount = ScratchMount::Tmpfs(disk.Path(), 6 * kMiB);
            const std::string destination = disk / "dest";
            MakeDirectory(destination);
            for (int i = 0; i < 300; ++i)
                WriteFile(source / ("f" + std::to_string(i)), std::string(1000 + i, 'a' + i % 26));
            for (int i = 0; i < 3; ++i)
                WriteSizedFile(source / ("fbig" + std::to_string(i)), 7 * kMiB, static_cast<unsigned>(i));
            std::vector<std::string> expected;
            for (const std::string& name : ListingOrder(source.Path()))
                if (name.rfind("fbig", 0) == 0)
                    expected.push_back(std::string(move ? "MoveFile" : "CopyFile") +
                                       " Error (No space left on device) on " + name);

            const CopyWorkers use(workers);
            const RunnerResult result = RunSieve(SieveArguments({source.Path()}, destination, move));

            EXPECT_EQ(result.ErrorLines(), expected) << result.out;
            EXPECT_TRUE(result.LogHas("Files processed: 303")) << result.out;
            EXPECT_EQ(ListNames(destination + "/F").size(), 300u);
            for (int i = 0; i < 300; i += 37)
                EXPECT_EQ(ReadFile(destination + "/F/f" + std::to_string(i)), std::string(1000 + i, 'a' + i % 26));
            EXPECT_FALSE(HasHiddenNames(destination));
            EXPECT_EQ(ListNames(source.Path()).size(), move ? 3u : 303u);
            logs[workers - 1] = result.LogLines();
        }
        EXPECT_EQ(logs[0], logs[1]);
    }
}

// A stop amid many copies: the run ends stopped, every item counted as processed is whole in
// its bin and no other is there, nothing half made is left under a hidden name.
TEST(CopyWorkersTest, StopAmidManyCopiesLeavesEveryCountedItemWholeAndNoOther)
{
    const CopyWorkers use(2);
    TempDir root;
    const std::string source = root / "src/";
    const std::string destination = root / "dst/";
    MakeDirectory(source);
    MakeDirectory(destination);
    for (int i = 0; i < 3000; ++i)
        WriteFile(source + "m" + std::to_string(i), "copy " + std::to_string(i));
    RecordingRunView view;
    karvel::RunState state;
    view.onPump = [&] {
        if (view.pumps == 700)
            state.StopRequested = true;
    };
    karvel::SieveJob job;
    job.Sources = {source};
    job.Destination = destination;

    const karvel::RunOutcome outcome = karvel::RunSieve(view, state, job);

    EXPECT_TRUE(outcome.stopped);
    const std::vector<std::string> arrived = ListNames(destination + "M");
    EXPECT_EQ(arrived.size(), static_cast<std::size_t>(state.ItemsProcessed));
    EXPECT_EQ(static_cast<std::int32_t>(arrived.size()), outcome.filesProcessed);
    EXPECT_GE(arrived.size(), 700u);
    EXPECT_LT(arrived.size(), 3000u);
    for (const std::string& name : arrived)
        EXPECT_EQ(ReadFile(destination + "M/" + name), "copy " + name.substr(1)) << name;
    EXPECT_FALSE(HasHiddenNames(destination));
    EXPECT_EQ(view.Messages().back(), "Operation complete.");
    EXPECT_EQ(state.ItemsFailed, 0);
}

} // namespace
