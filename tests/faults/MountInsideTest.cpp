// Another file system mounted inside a folder item (a USB stick, a network share): a move
// across file systems never takes its content; a copy makes the mount point as an empty folder.

#include "FaultFixtures.h"
#include "tests/support/ScratchMount.h"
#include "tests/support/TempDir.h"

using namespace karvel::test;

namespace {

TEST(MountInside, MoveRefusesTheFolderCopyMakesAnEmptyMountPoint)
{
    KARVEL_SKIP_UNLESS_ROOT("mount a file system inside a source folder");
    for (const bool move : {false, true}) {
        SCOPED_TRACE(move ? "move" : "copy");
        TempDir source;
        TempDir destination("/dev/shm");
        MakeDirectory(source / "Pack");
        WriteFile(source / "Pack/notes.txt", "notes");
        MakeDirectory(source / "Pack/stick");
        const ScratchMount stick = ScratchMount::Tmpfs(source / "Pack/stick", 1 << 20);
        WriteFile(source / "Pack/stick/photo.jpg", "on the stick");

        const RunnerResult result = RunSieve(SieveArguments({source.Path()}, destination.Path(), move));

        EXPECT_EQ(ReadFile(source / "Pack/stick/photo.jpg"), "on the stick"); // never taken from the mount
        if (move) {
            EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
            EXPECT_TRUE(result.LogHas("ShellCopy Error copying directory Pack.")) << result.out;
            EXPECT_TRUE(result.LogHas("Mount point inside Pack (stick): the folder stays in its source."))
                << result.out;
            EXPECT_EQ(ReadFile(source / "Pack/notes.txt"), "notes");
            EXPECT_FALSE(Exists(destination / "P/Pack"));
        } else {
            EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
            EXPECT_TRUE(result.LogHas("Mount point inside Pack (stick) copied as an empty folder.")) << result.out;
            EXPECT_EQ(ReadFile(destination / "P/Pack/notes.txt"), "notes");
            EXPECT_TRUE(IsDirectory(destination / "P/Pack/stick"));
            EXPECT_TRUE(ListNames(destination / "P/Pack/stick").empty());
        }
    }
}

} // namespace
