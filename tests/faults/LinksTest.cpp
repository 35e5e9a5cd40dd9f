// Symbolic links as items and inside folders: taken as links, never followed, never lost.

#include "ContentManifest.h"
#include "FaultFixtures.h"
#include "tests/support/TempDir.h"

#include <unistd.h>

using namespace karvel::test;

namespace {

// One instance: label names it, move picks Move over Copy, and otherFileSystem puts the
// destination under /dev/shm so the transfer crosses file systems.
struct LinkCase
{
    const char* label;
    bool move;
    bool otherFileSystem;
};

// Named by its label in test listings.
void PrintTo(const LinkCase& c, std::ostream* out)
{
    *out << c.label;
}

class Links : public ::testing::TestWithParam<LinkCase>
{
};

TEST_P(Links, TakenAsLinksNeverFollowed)
{
    const LinkCase& c = GetParam();
    TempDir outside, source;
    TempDir destination(c.otherFileSystem ? "/dev/shm" : "");
    WriteFile(outside / "target.txt", "outside the source");
    MakeDirectory(outside / "tree");
    WriteFile(outside / "tree/leaf.txt", "a leaf that must not be copied");
    // ASSERT inside the lambda returns only from the lambda, so a failed symlink marks the test
    // failed but the body goes on.
    const auto link = [](const std::string& target, const std::string& at) {
        ASSERT_EQ(::symlink(target.c_str(), at.c_str()), 0) << at;
    };
    link(outside / "target.txt", source / "file-link");
    link(outside / "tree", source / "folder-link");
    // The dangling link, the two-link loop and the self-link each fail when followed, so any error
    // line below would show the runner resolved a link.
    link("nowhere/at/all", source / "dangling");
    link("loop-b", source / "loop-a");
    link("loop-a", source / "loop-b");
    link("itself", source / "itself");
    MakeDirectory(source / "Holder");
    // The relative target only resolves from inside Holder, so it arrives intact only if the
    // link's text is kept rather than resolved.
    link("../loop-a", source / "Holder/into-loop");
    link(outside / "tree", source / "Holder/tree-link");
    WriteFile(source / "Holder/real.txt", "real");
    const ContentManifest manifest({source.Path(), outside.Path()}, destination.Path());

    const RunnerResult result = RunSieve(SieveArguments({source.Path()}, destination.Path(), c.move));

    // outside is in the manifest only to prove that nothing of it was touched or copied.
    EXPECT_EQ(Joined(manifest.Check({c.move ? TransferMode::Move : TransferMode::Copy})), "");
    const std::vector<std::string> notTakenIn = manifest.ItemsNotTakenIn();
    // Only outside's two entries stay out; a source name here would mean a link or Holder was left
    // behind.
    EXPECT_EQ(notTakenIn, (std::vector<std::string>{"target.txt", "tree"}));
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_TRUE(result.ErrorLines().empty()) << result.out;
}

// The four values cover move against cross-file-system, and the name generator turns labels into
// names such as MoveAcross.
INSTANTIATE_TEST_SUITE_P(Faults, Links,
                         ::testing::Values(LinkCase{"Copy", false, false}, LinkCase{"Move", true, false},
                                           LinkCase{"CopyAcross", false, true}, LinkCase{"MoveAcross", true, true}),
                         [](const auto& test) { return std::string(test.param.label); });

} // namespace
