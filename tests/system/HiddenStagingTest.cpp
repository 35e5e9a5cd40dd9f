// A folder is copied into a bin under a hidden name and named when whole. A folder that stands
// under that name already is someone else's: it is never built into (root's private files
// would be theirs to read) and never removed: the copy is to take another name.

#include "core/engine/transfer/SafeNames.h"
#include "core/engine/transfer/TreeCopy.h"
#include "tests/support/ScratchMount.h"
#include "tests/support/TempDir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace karvel::test;
using namespace karvel::transfer;

namespace {

constexpr uid_t kOther = 12345;

class HiddenStaging : public ::testing::Test
{
protected:
    void SetUp() override
    {
        KARVEL_SKIP_UNLESS_ROOT("give a folder to another user");
        MakeDirectory(m_source / "private");
        WriteFile(m_source / "private/secret", "root's own");
        ASSERT_EQ(::chmod((m_source / "private/secret").c_str(), 0600), 0);
        ASSERT_EQ(::chmod(m_bin.Path().c_str(), 0777), 0); // the other user writes here
        // Made ahead by the other user, open to all, under a name of the runner's pattern.
        m_taken = NewHiddenName();
        MakeDirectory(m_bin / m_taken);
        ASSERT_EQ(::chmod((m_bin / m_taken).c_str(), 0777), 0);
        ASSERT_EQ(::chown((m_bin / m_taken).c_str(), kOther, kOther), 0);
    }

    // The other user's folder as they made it: theirs, open to all, empty.
    void ExpectTheirsUntouched() const
    {
        struct stat st;
        ASSERT_EQ(::lstat((m_bin / m_taken).c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, kOther);
        EXPECT_EQ(st.st_mode & 07777, 0777u);
        EXPECT_EQ(ListNames(m_bin / m_taken), std::vector<std::string>{});
    }

    TempDir m_source, m_bin;
    std::string m_taken;
};

TEST_F(HiddenStaging, ANameThatStandsIsNotBuiltInto)
{
    const UniqueFd from{::open(m_source.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    const UniqueFd bin{::open(m_bin.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    FolderCopier copier(Existing::Replace, m_taken, nullptr, nullptr);
    copier.BuildHidden();

    const bool copied = TreeWalk::Run(from.fd, "private", bin.fd, copier) && copier.Ok();

    EXPECT_FALSE(copied);
    EXPECT_TRUE(copier.HiddenRootTaken());
    EXPECT_EQ(copier.HiddenRoot(), 0u);
    ExpectTheirsUntouched();
}

} // namespace
