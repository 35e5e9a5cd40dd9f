// A file another process still holds open for writing is seen as such, through a real lease
// probe; one only read, or closed, is not; where the user may take no lease the probe says it
// cannot tell, and it never answers for a link or a folder.

#include "core/engine/watch/WriterProbe.h"

#include "OpenElsewhere.h"
#include "core/engine/transfer/UniqueFd.h"
#include "tests/support/ScratchMount.h"
#include "tests/support/TempDir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using namespace karvel;
using karvel::test::TempDir;
using watch::OpenForWriting;

namespace {

constexpr uid_t kNobody = 65534;

// The probe run by uid (in a child process when it is not ours).
OpenForWriting ProbeAs(uid_t uid, const std::string& dir, const std::string& name)
{
    const auto probe = [&] {
        const transfer::UniqueFd source{::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
        struct stat st;
        if (::fstatat(source.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return OpenForWriting::Unknown;
        return watch::ProbeWriters(source.fd, name, st);
    };
    if (uid == ::geteuid())
        return probe();
    const int result = test::RunAsUser(uid, [&] { return static_cast<int>(probe()); });
    EXPECT_GE(result, 0);
    return static_cast<OpenForWriting>(result);
}

enum class Entry
{
    File,
    Folder,
    LinkToFile,
};

struct Case
{
    const char* what;
    Entry entry;
    uid_t owner;
    int heldWith; // the other process's open flags, or -1 for none
    uid_t prober;
    OpenForWriting expected;
};

TEST(WriterProbe, AWriterElsewhereIsSeenWhereALeaseMayBeTaken)
{
    watch::IgnoreLeaseSignals();
    const uid_t me = ::geteuid();
    const Case cases[] = {
        {"nobody has it open", Entry::File, me, -1, me, OpenForWriting::No},
        {"another process writes it", Entry::File, me, O_WRONLY | O_APPEND, me, OpenForWriting::Yes},
        {"another process opened it to read and write", Entry::File, me, O_RDWR, me, OpenForWriting::Yes},
        {"another process only reads it", Entry::File, me, O_RDONLY, me, OpenForWriting::No},
        {"a folder", Entry::Folder, me, -1, me, OpenForWriting::Unknown},
        {"a link to a file being written", Entry::LinkToFile, me, O_WRONLY, me, OpenForWriting::Unknown},
        // Other users (this process is root in them, and holds CAP_LEASE).
        {"another user's file written, probed with CAP_LEASE", Entry::File, kNobody, O_WRONLY, me, OpenForWriting::Yes},
        {"the prober's own file written", Entry::File, kNobody, O_WRONLY, kNobody, OpenForWriting::Yes},
        {"the prober's own file closed", Entry::File, kNobody, -1, kNobody, OpenForWriting::No},
        {"another's file, no CAP_LEASE", Entry::File, me, O_WRONLY, kNobody, OpenForWriting::Unknown},
        {"another's file, no CAP_LEASE, closed", Entry::File, me, -1, kNobody, OpenForWriting::Unknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if ((c.owner != me || c.prober != me) && me != 0)
            continue; // needs root to act as another user
        TempDir dir;
        ASSERT_EQ(::chmod(dir.Path().c_str(), 0755), 0);
        test::WriteFile(dir / "file", "being written");
        ASSERT_EQ(::chown((dir / "file").c_str(), c.owner, c.owner), 0);
        std::string name = "file";
        if (c.entry == Entry::Folder) {
            name = "folder";
            test::MakeDirectory(dir / name);
        } else if (c.entry == Entry::LinkToFile) {
            name = "link";
            ASSERT_EQ(::symlink("file", (dir / name).c_str()), 0);
        }
        std::optional<test::OpenElsewhere> holder;
        if (c.heldWith != -1)
            holder.emplace(dir / "file", c.heldWith);
        EXPECT_EQ(ProbeAs(c.prober, dir.Path(), name), c.expected);
    }
}

TEST(WriterProbe, AFileIsFreeOnceItsWriterClosesAndTheProbeLeavesNoLeaseBehind)
{
    watch::IgnoreLeaseSignals();
    TempDir dir;
    test::WriteFile(dir / "download.iso", "first half");
    test::OpenElsewhere writer(dir / "download.iso", O_WRONLY | O_APPEND);
    EXPECT_EQ(ProbeAs(::geteuid(), dir.Path(), "download.iso"), OpenForWriting::Yes);
    writer.Stop();
    EXPECT_EQ(ProbeAs(::geteuid(), dir.Path(), "download.iso"), OpenForWriting::No);
    // A writer coming back is not held up by a lease left behind.
    const transfer::UniqueFd again{::open((dir / "download.iso").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)};
    EXPECT_TRUE(again.Ok());
}

} // namespace
