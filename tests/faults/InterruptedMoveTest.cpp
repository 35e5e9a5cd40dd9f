// What a move across file systems leaves when it is killed after its copy arrived: the whole
// copy in the bin and the source still there. The next move of the same item must finish
// the job, and still never replace a file that differs.

#include "ContentManifest.h"
#include "FaultFixtures.h"
#include "core/engine/Transfers.h"
#include "tests/support/TempDir.h"

#include <fcntl.h>
#include <sys/stat.h>

using namespace karvel;
using namespace karvel::test;

namespace {

enum class Leftover
{
    SameFile,         // the copy is whole: same bytes, time and permission bits
    OtherBytes,       // same size and time, other bytes
    OtherTime,        // same bytes, another modification time
    FolderPartly,     // some of a folder's files arrived whole, the rest not yet
    FolderOtherBytes, // one of the files already there differs
};

struct LeftoverCase
{
    const char* label;
    Leftover leftover;
    bool finishes; // the move then succeeds and the source is gone
};

// Named by its label in test listings.
void PrintTo(const LeftoverCase& c, std::ostream* out)
{
    *out << c.label;
}

class InterruptedMove : public ::testing::TestWithParam<LeftoverCase>
{
};

void CopyWhole(const std::string& from, const std::string& to)
{
    WriteFile(to, ReadFile(from));
    struct stat st;
    ASSERT_EQ(::stat(from.c_str(), &st), 0);
    SetMode(to, st.st_mode & 07777);
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, to.c_str(), times, 0), 0);
}

TEST_P(InterruptedMove, NextMoveFinishesWithoutReplacingAnything)
{
    const LeftoverCase& c = GetParam();
    TempDir source, destination("/dev/shm");
    if (!OnDifferentFileSystems(source.Path(), destination.Path()))
        GTEST_SKIP() << "/dev/shm is on the same file system as the temporary directory here";
    const std::string bin = destination / "S/";
    MakeDirectory(bin);
    const bool folder = c.leftover == Leftover::FolderPartly || c.leftover == Leftover::FolderOtherBytes;
    const std::string item = folder ? "Album" : "song.flac";
    if (folder) {
        MakeDirectory(source / item);
        MakeDirectory(source / (item + "/disc2"));
        for (const char* name : {"a.flac", "b.flac", "disc2/c.flac", "disc2/d.flac"}) {
            WriteSizedFile(source / (item + "/" + name), 100000, name[0]);
            SetModifiedTime(source / (item + "/" + name), 2017, 4, 5);
        }
        MakeDirectory(bin + item);
        MakeDirectory(bin + (item + "/disc2"));
        CopyWhole(source / (item + "/a.flac"), bin + (item + "/a.flac"));
        CopyWhole(source / (item + "/disc2/c.flac"), bin + (item + "/disc2/c.flac"));
        if (c.leftover == Leftover::FolderOtherBytes)
            WriteSizedFile(bin + (item + "/disc2/c.flac"), 100000, 99);
    } else {
        WriteSizedFile(source / item, 300000, 1);
        SetModifiedTime(source / item, 2016, 2, 3);
        CopyWhole(source / item, bin + item);
        if (c.leftover == Leftover::OtherBytes) {
            WriteSizedFile(bin + item, 300000, 2);
            SetModifiedTime(bin + item, 2016, 2, 3);
        }
        if (c.leftover == Leftover::OtherTime)
            SetModifiedTime(bin + item, 2016, 2, 4);
    }
    const ContentManifest manifest({source.Path()}, destination.Path());

    const bool moved =
        folder ? ShellCopy(source / item, bin + item, kShellMove) : ApiMoveFileEx(source / item, bin + item).empty();

    EXPECT_EQ(moved, c.finishes);
    EXPECT_EQ(Exists(source / item), !c.finishes);
    EXPECT_EQ(Joined(manifest.Check({TransferMode::Move})), "");
}

INSTANTIATE_TEST_SUITE_P(Faults, InterruptedMove,
                         ::testing::Values(LeftoverCase{"SameFile", Leftover::SameFile, true},
                                           LeftoverCase{"OtherBytes", Leftover::OtherBytes, false},
                                           LeftoverCase{"OtherTime", Leftover::OtherTime, false},
                                           LeftoverCase{"FolderPartly", Leftover::FolderPartly, true},
                                           LeftoverCase{"FolderOtherBytes", Leftover::FolderOtherBytes, false}),
                         [](const auto& test) { return std::string(test.param.label); });

} // namespace
