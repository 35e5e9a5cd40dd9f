// The folder walk: every entry met once, a folder entered before and left after all it holds,
// its twin kept beside it, few descriptors at any depth, and a folder moved under it noticed.

#include "core/engine/transfer/TreeWalk.h"

#include "tests/support/TempDir.h"

#include <algorithm>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace karvel {
namespace {

using test::TempDir;
using transfer::FolderVisit;
using transfer::TreeVisitor;
using transfer::TreeWalk;
using transfer::WalkEntry;

constexpr int kChain = 30; // well past the levels kept open

int OpenDescriptors()
{
    return static_cast<int>(test::ListNames("/proc/self/fd").size());
}

// top/ holds 40 files and a chain d/d/... of kChain levels, each with a file x; one level of
// the chain has a side folder with two files.
std::set<std::string> MakeTree(const std::string& top)
{
    std::set<std::string> paths{""};
    test::MakeDirectory(top);
    for (int i = 0; i < 40; ++i) {
        test::WriteFile(top + "/f" + std::to_string(i), "f");
        paths.insert("f" + std::to_string(i));
    }
    std::string below;
    for (int level = 1; level <= kChain; ++level) {
        below += (below.empty() ? "" : "/") + std::string("d");
        test::MakeDirectory(top + "/" + below);
        test::WriteFile(top + "/" + below + "/x", "x");
        paths.insert(below);
        paths.insert(below + "/x");
        if (level == 12) {
            test::MakeDirectory(top + "/" + below + "/side");
            test::WriteFile(top + "/" + below + "/side/a", "a");
            test::WriteFile(top + "/" + below + "/side/b", "b");
            paths.insert({below + "/side", below + "/side/a", below + "/side/b"});
        }
    }
    return paths;
}

// Writes down what the walk meets; with a mirror, makes each folder and an empty file there.
class Recorder : public TreeVisitor
{
public:
    Step EnterFolder(const WalkEntry& entry, FolderVisit& visit) override
    {
        const std::string path = entry.walk.PathBelowRoot(entry.name);
        entered[path] = order++;
        if (entry.mirrorParent >= 0) {
            const char* name = entry.depth == 0 ? "copy" : entry.name;
            ::mkdirat(entry.mirrorParent, name, 0755);
            visit.mirror = ::openat(entry.mirrorParent, name, O_RDONLY | O_DIRECTORY);
        }
        return Step::Enter;
    }
    Step File(const WalkEntry& entry) override
    {
        const std::string path = entry.walk.PathBelowRoot(entry.name);
        EXPECT_EQ(files.count(path), 0u) << path;
        files[path] = order++;
        if (entry.mirrorParent >= 0)
            ::close(::openat(entry.mirrorParent, entry.name, O_WRONLY | O_CREAT, 0644));
        mostDescriptors = std::max(mostDescriptors, OpenDescriptors());
        if (onFile)
            onFile(path);
        return Step::Enter;
    }
    Step LeaveFolder(const WalkEntry& entry, const FolderVisit&) override
    {
        left[entry.walk.PathBelowRoot(entry.name)] = order++;
        return Step::Enter;
    }

    std::map<std::string, int> entered, files, left;
    int order = 0;
    int mostDescriptors = 0;
    std::function<void(const std::string&)> onFile;
};

std::set<std::string> Met(const Recorder& recorder)
{
    std::set<std::string> met;
    for (const auto* seen : {&recorder.entered, &recorder.files})
        for (const auto& [path, order] : *seen)
            met.insert(path);
    return met;
}

TEST(TreeWalk, MeetsEachEntryOnceInsideItsFolderWithFewDescriptors)
{
    TempDir root;
    TempDir mirror;
    const std::set<std::string> paths = MakeTree(root / "top");
    const int before = OpenDescriptors();
    for (const bool mirrored : {false, true}) {
        SCOPED_TRACE(mirrored ? "with a mirror" : "alone");
        const int parent = ::open(root.Path().c_str(), O_RDONLY | O_DIRECTORY);
        const int mirrorParent = mirrored ? ::open(mirror.Path().c_str(), O_RDONLY | O_DIRECTORY) : -1;
        Recorder recorder;

        EXPECT_TRUE(TreeWalk::Run(parent, "top", mirrorParent, recorder));

        EXPECT_EQ(Met(recorder), paths);
        EXPECT_EQ(recorder.left.size(), recorder.entered.size());
        for (const auto& [folder, enteredAt] : recorder.entered) {
            const std::string inside = folder.empty() ? "" : folder + "/";
            for (const auto* seen : {&recorder.entered, &recorder.files})
                for (const auto& [path, at] : *seen)
                    if (path != folder && path.compare(0, inside.size(), inside) == 0) {
                        EXPECT_LT(enteredAt, at) << folder << " before " << path;
                        EXPECT_LT(at, recorder.left[folder]) << path << " before leaving " << folder;
                    }
        }
        // Two descriptors a level (the folder and its twin) for the levels kept open, and a few.
        EXPECT_LE(recorder.mostDescriptors, before + 2 + 2 * static_cast<int>(TreeWalk::kOpenLevels) + 4);
        if (mirrored) {
            Recorder copy;
            EXPECT_TRUE(TreeWalk::Run(mirrorParent, "copy", -1, copy));
            EXPECT_EQ(Met(copy), paths);
            ::close(mirrorParent);
        }
        ::close(parent);
    }
    EXPECT_EQ(OpenDescriptors(), before);
}

TEST(TreeWalk, AFolderMovedElsewhereMidWalkEndsTheWalk)
{
    TempDir root;
    MakeTree(root / "top");
    const int parent = ::open(root.Path().c_str(), O_RDONLY | O_DIRECTORY);
    Recorder recorder;
    const std::string sixth = "d/d/d/d/d/d";
    std::string bottom = "d";
    for (int level = 2; level <= kChain; ++level)
        bottom += "/d";
    // At the bottom the sixth level, long closed, goes to the top: its ".." is another folder now.
    recorder.onFile = [&](const std::string& path) {
        if (path == bottom + "/x") {
            ASSERT_EQ(::rename((root / "top/" + sixth).c_str(), (root / "top/away").c_str()), 0);
        }
    };

    EXPECT_FALSE(TreeWalk::Run(parent, "top", -1, recorder));

    EXPECT_EQ(recorder.left.count(sixth + "/d"), 1u); // its parent is open still
    EXPECT_EQ(recorder.left.count(sixth), 0u);        // its parent is not where it was
    EXPECT_EQ(recorder.left.count(""), 0u);
    ::close(parent);
}

} // namespace
} // namespace karvel
