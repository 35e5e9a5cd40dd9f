// The runner started as an unprivileged user against what that user may not read or write.

#include "ContentManifest.h"
#include "FaultFixtures.h"
#include "tests/support/TempDir.h"

using namespace karvel::test;

namespace {

// The five setups the test's switch builds. In every case plain.txt lies beside the denied item,
// so the run always has something it is allowed to take.
enum class Denial
{
    UnreadableFile,   // a file only its owner may read
    // U is created by the test process before the runner starts as nobody, so the bin stands under
    // a different owner.
    UnwritableBin,    // the item's bin belongs to someone else
    FixedSource,      // the source directory lets nobody remove the item
    UnreadableInside, // a folder holding one unreadable file
    FixedInside,      // a folder whose sub-folder lets nobody remove what it holds
};

struct DeniedCase
{
    const char* label;
    Denial denial;
    bool move;
    bool otherFileSystem; // the destination on /dev/shm: a move becomes a copy and a removal
    // Passed to LogHas, so it must match the runner's own wording, including the punctuation.
    const char* line;     // the failure line the log must hold
};

// Named by its label in test listings.
void PrintTo(const DeniedCase& c, std::ostream* out)
{
    *out << c.label;
}

class DeniedAccess : public ::testing::TestWithParam<DeniedCase>
{
};

TEST_P(DeniedAccess, AccessDeniedLoggedNothingLost)
{
    // The setup changes owners' rights on files and starts the runner as another user, so it needs
    // root.
    KARVEL_SKIP_UNLESS_ROOT("start the runner as the unprivileged user nobody");
    const DeniedCase& c = GetParam();
    TempDir source;
    TempDir destination(c.otherFileSystem ? "/dev/shm" : "");
    // Both temporary folders are opened to everyone so that nobody may list the source and write
    // the destination. Only the item each case sets up is then denied.
    SetMode(source.Path(), 0777);
    SetMode(destination.Path(), 0777);
    WriteFile(source / "plain.txt", "anyone may read this");
    switch (c.denial) {
    case Denial::UnreadableFile:
        WriteFile(source / "secret.txt", "owner only");
        // The file belongs to the test process and mode 0600 keeps nobody from reading it.
        SetMode(source / "secret.txt", 0600);
        break;
    case Denial::UnwritableBin:
        WriteFile(source / "unwritable.txt", "readable");
        MakeDirectory(destination / "U");
        break;
    case Denial::FixedSource:
        WriteFile(source / "fixed.txt", "cannot leave");
        // Dropping the source back to 0755 still lets nobody read fixed.txt but not remove it, so
        // a move can copy the file but cannot unlink it.
        SetMode(source.Path(), 0755);
        break;
    case Denial::UnreadableInside:
        MakeDirectory(source / "Private");
        WriteFile(source / "Private/open.txt", "readable");
        WriteFile(source / "Private/secret.txt", "owner only");
        SetMode(source / "Private/secret.txt", 0600);
        // Private is writable by all so that open.txt can leave during a move, and only secret.txt
        // fails.
        SetMode(source / "Private", 0777);
        break;
    case Denial::FixedInside:
        MakeDirectory(source / "Pack");
        MakeDirectory(source / "Pack/locked");
        WriteFile(source / "Pack/loose.txt", "removable");
        WriteFile(source / "Pack/locked/held.txt", "held");
        // Only Pack is opened to everyone; locked keeps the mode MakeDirectory gave it under the
        // test's owner, so held.txt cannot be removed.
        SetMode(source / "Pack", 0777);
        break;
    }
    // The manifest is taken before the run, so Check compares the outcome with the trees as they
    // stood.
    const ContentManifest manifest({source.Path()}, destination.Path());

    const RunnerResult result = RunSieve(SieveArguments({source.Path()}, destination.Path(), c.move), AsNobody());

    // An empty join means Check found no item lost, duplicated or damaged for the mode used.
    EXPECT_EQ(Joined(manifest.Check({c.move ? TransferMode::Move : TransferMode::Copy})), "");
    EXPECT_TRUE(result.LogHas(c.line)) << result.out << result.err;
    // The items the manifest finds were not taken in must be exactly those the exit status and the
    // error lines report.
    ExpectTruthfulReport(manifest.ItemsNotTakenIn(), result);
}

// FixedSource and FixedInside appear only as moves, because a copy removes nothing from the source
// and so would hit no denial.
INSTANTIATE_TEST_SUITE_P(
    Faults, DeniedAccess,
    ::testing::Values(DeniedCase{"CopyUnreadableFile", Denial::UnreadableFile, false, false,
                                 "CopyFile Error (Access Denied) on secret.txt"},
                      DeniedCase{"CopyIntoUnwritableBin", Denial::UnwritableBin, false, false,
                                 "CopyFile Error (Access Denied) on unwritable.txt"},
                      DeniedCase{"CopyFolderWithUnreadableFile", Denial::UnreadableInside, false, false,
                                 "ShellCopy Error copying directory Private (Access Denied)."},
                      DeniedCase{"MoveIntoUnwritableBin", Denial::UnwritableBin, true, false,
                                 "MoveFile Error (Access Denied) on unwritable.txt"},
                      DeniedCase{"MoveFromFixedSource", Denial::FixedSource, true, false,
                                 "MoveFile Error (Access Denied) on fixed.txt"},
                      DeniedCase{"MoveUnreadableFileAcross", Denial::UnreadableFile, true, true,
                                 "MoveFile Error (Access Denied) on secret.txt"},
                      DeniedCase{"MoveFromFixedSourceAcross", Denial::FixedSource, true, true,
                                 "MoveFile Error (Access Denied) on fixed.txt"},
                      DeniedCase{"MoveFolderWithUnreadableFileAcross", Denial::UnreadableInside, true, true,
                                 "ShellCopy Error copying directory Private (Access Denied)."},
                      DeniedCase{"MoveFolderWithFixedSubfolderAcross", Denial::FixedInside, true, true,
                                 "ShellCopy Error copying directory Pack (Access Denied)."}),
    [](const auto& test) { return std::string(test.param.label); });

} // namespace
