// A run's log kept beside its journal: the same lines the view showed, in a file of the
// user's own that no one planted, gone with its journal.

#include "SieveFixture.h"
#include "core/engine/RunLog.h"
#include "core/engine/journal/JournalFolder.h"
#include "core/engine/journal/RunJournal.h"

#include <cerrno>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <sys/stat.h>
#include <unistd.h>

namespace karvel::test {
namespace {

using Strings = std::vector<std::string>;

class KeptRunLogTest : public SieveFixture
{
};

TEST_F(KeptRunLogTest, ARunsLogIsKeptBesideItsJournal)
{
    WriteFile(source + "apple", "a");
    WriteFile(destination + "Q", "not a bin"); // an item that fails: its line is kept too
    WriteFile(source + "quince", "q");

    const RunOutcome outcome = Run(Job());

    ASSERT_FALSE(outcome.journalId.empty());
    const std::string path = journal::JournalFolder() + "/" + journal::RunLogFileName(outcome.journalId);
    struct stat st;
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    std::string shown;
    for (const auto& line : view.lines)
        shown += line + "\n";
    std::string kept;
    ASSERT_TRUE(ReadKeptRunLog(outcome.journalId, kept));
    EXPECT_EQ(kept, shown);
    EXPECT_THAT(kept, ::testing::HasSubstr("on quince\n"));
    EXPECT_EQ(ReadFile(path), shown);
}

// The log's name is made new: whatever stands there (a link to a file of the user's, a file)
// is neither followed nor written, and reading follows no link either.
TEST_F(KeptRunLogTest, ALogNameThatIsTakenIsNeitherFollowedNorWritten)
{
    TempDir folder;
    ::chmod(folder.Path().c_str(), 0700);
    WriteFile(folder / "precious", "mine");
    ASSERT_EQ(::symlink((folder / "precious").c_str(), (folder / "linked.log").c_str()), 0);
    WriteFile(folder / "planted.log", "planted");
    std::string why;
    const int dir = journal::OpenJournalFolder(folder.Path(), false, why);
    ASSERT_GE(dir, 0) << why;
    for (const char* id : {"linked", "planted"}) {
        SCOPED_TRACE(id);
        errno = 0;
        EXPECT_EQ(journal::MakeRunLogFile(dir, id), -1);
        EXPECT_EQ(errno, EEXIST);
    }
    EXPECT_EQ(journal::OpenRunLogFile(dir, "linked"), -1);
    EXPECT_EQ(journal::MakeRunLogFile(dir, "../escape"), -1);
    ::close(dir);
    EXPECT_EQ(ReadFile(folder / "precious"), "mine");
    EXPECT_EQ(ReadFile(folder / "planted.log"), "planted");
    EXPECT_FALSE(Exists(folder.Path() + "/../escape.log"));
}

TEST_F(KeptRunLogTest, LogsArePrunedWithTheirJournals)
{
    TempDir folder;
    ::chmod(folder.Path().c_str(), 0700);
    // Ids begin with the time: 3 is the newest. 0 has a log and no journal any more.
    for (const char* id : {"1", "2", "3"}) {
        WriteFile(folder / (std::string(id) + ".journal"), "j");
        WriteFile(folder / (std::string(id) + ".log"), "l");
    }
    WriteFile(folder / "0.log", "orphan");
    WriteFile(folder / "notes.txt", "the user's");

    journal::PruneJournals(folder.Path(), 2, std::int64_t{1} << 30);

    EXPECT_EQ(ListNames(folder.Path()), (Strings{"2.journal", "2.log", "3.journal", "3.log", "notes.txt"}));
}

} // namespace
} // namespace karvel::test
