// The run journal's file: any bytes in names come back exactly; a record torn by a kill or a
// power cut (cut anywhere, or garbled) is never misread; a damaged line amid sound ones is
// reported and never cut away; a journal its run still writes is locked.

#include "core/engine/journal/RunJournal.h"

#include "core/engine/journal/JournalFormat.h"
#include "tests/support/TempDir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace karvel;
using namespace karvel::journal;
using karvel::test::TempDir;

namespace {

TEST(JournalFormat, AnyBytesComeBackExactly)
{
    EXPECT_EQ(Crc32("123456789"), 0xCBF43926u); // the IEEE check value
    EXPECT_EQ(Crc32("a journal line longer than eight bytes"), 0x99FEB931u);
    std::string everyByte;
    for (int byte = 1; byte < 256; ++byte)
        everyByte.push_back(static_cast<char>(byte));
    const Record fields{"", " ", "%", "%-", "a\nb", "\r\n", "\xff\xfe\x80", "plain", "two  spaces ", everyByte};
    const std::string line = EncodeRecord(fields);
    EXPECT_EQ(line.find('\n'), line.size() - 1);
    EXPECT_EQ(DecodeRecords(line), std::vector<Record>{fields});
}

class TornJournal : public ::testing::Test
{
protected:
    // A journal of a header and three items, each with awkward names.
    std::string WriteJournal()
    {
        RunHeader header;
        header.time = 1700000000;
        header.version = "test";
        header.job.Sources = {"/src/\nnew line/"};
        header.job.Destination = "/dest/";
        header.destination = {7, 70};
        header.sources = {{8, 80}};
        JournalWriter writer;
        EXPECT_EQ(writer.Create(m_folder.Path() + "runs", header), 0);
        for (int i = 0; i < 3; ++i) {
            ItemRecord item;
            item.seq = writer.NextSeq();
            item.from = "/src/\nnew line/item " + std::to_string(i) + "\xff";
            item.to = "/dest/I/item " + std::to_string(i) + "\xff";
            item.identity = {1, 100u + static_cast<unsigned>(i), 5000 + i, 1600000000, 5};
            writer.AddItem(item);
        }
        EXPECT_EQ(writer.Sync(), 0);
        return writer.Id();
    }

    std::string Path(const std::string& id) const { return JournalPath(m_folder.Path() + "runs", id); }

    TempDir m_folder;
};

TEST_F(TornJournal, ACutOrGarbledLastRecordIsIgnoredNeverMisread)
{
    const std::string id = WriteJournal();
    const std::string whole = test::ReadFile(Path(id));
    const auto complete = ReadRunJournal(m_folder.Path() + "runs", id);
    ASSERT_TRUE(complete.readable);
    ASSERT_EQ(complete.items.size(), 3u);
    EXPECT_EQ(complete.header.job.Sources, std::vector<std::string>{"/src/\nnew line/"});
    const std::size_t lastStart = whole.rfind('\n', whole.size() - 2) + 1;

    // Every length the last record can be cut to, and each of its bytes garbled.
    std::vector<std::string> damaged;
    for (std::size_t length = lastStart; length < whole.size(); ++length)
        damaged.push_back(whole.substr(0, length));
    for (std::size_t at = lastStart; at + 1 < whole.size(); ++at) {
        std::string garbled = whole;
        garbled[at] = static_cast<char>(garbled[at] ^ 0x04);
        damaged.push_back(garbled);
    }
    for (const auto& text : damaged) {
        test::WriteFile(Path(id), text);
        const auto read = ReadRunJournal(m_folder.Path() + "runs", id);
        ASSERT_EQ(read.items.size(), 2u) << text.size();
        for (std::size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(read.items[i].from, complete.items[i].from);
            EXPECT_EQ(read.items[i].identity.inode, complete.items[i].identity.inode);
        }
    }
}

TEST_F(TornJournal, AnUndoAppendsAfterTheSoundPart)
{
    const std::string id = WriteJournal();
    const std::string whole = test::ReadFile(Path(id));
    test::WriteFile(Path(id), whole.substr(0, whole.size() - 7));
    JournalWriter undo;
    ASSERT_EQ(undo.Append(m_folder.Path() + "runs", id), 0);
    undo.AddUndone(1);
    undo.AddUndoFinished();
    ASSERT_EQ(undo.Sync(), 0);
    const auto read = ReadRunJournal(m_folder.Path() + "runs", id);
    EXPECT_EQ(read.items.size(), 2u);
    EXPECT_EQ(read.undone, std::set<std::int64_t>{1});
    EXPECT_TRUE(read.undoFinished);
}

// Format 2: no raw byte below 0x21 but the separating spaces and line breaks, the folders'
// identities in the header, and a time record opening each batch after it.
TEST_F(TornJournal, FormatTwoLinesIdentitiesAndBatchTimes)
{
    const std::string id = WriteJournal();
    const std::string text = test::ReadFile(Path(id));
    for (const char byte : text)
        EXPECT_TRUE(byte == ' ' || byte == '\n' || static_cast<unsigned char>(byte) >= 0x21) << int{byte};
    const auto records = DecodeRecords(text);
    ASSERT_EQ(records.size(), 6u);
    EXPECT_EQ(records[0][1], "2");
    EXPECT_EQ(records[2][0], "T"); // after the header and its source
    EXPECT_EQ(records[3][0], "I");
    const auto read = ReadRunJournal(m_folder.Path() + "runs", id);
    EXPECT_EQ(read.format, 2);
    EXPECT_EQ(read.header.destination.inode, 70u);
    ASSERT_EQ(read.header.sources.size(), 1u);
    EXPECT_EQ(read.header.sources[0].inode, 80u);
}

// A line that fails its check with sound lines after it is damage: reported by its number, the
// rest read, and an undo appending keeps it; only a torn tail is cut.
TEST_F(TornJournal, DamageAmidSoundLinesIsReportedAndKept)
{
    const std::string id = WriteJournal();
    std::string text = test::ReadFile(Path(id));
    const std::size_t second = text.find("\nI 2 ") + 1; // line 5: header, source, time, item 1
    text[second + 10] = static_cast<char>(text[second + 10] ^ 0x01);
    const std::string damaged = text;
    const std::string torn = "I 9 f m /src/cut";
    test::WriteFile(Path(id), damaged + torn);
    const auto read = ReadRunJournal(m_folder.Path() + "runs", id);
    EXPECT_EQ(read.damagedLines, std::vector<std::int64_t>{5});
    ASSERT_EQ(read.items.size(), 2u);
    EXPECT_EQ(read.items[1].from, "/src/\nnew line/item 2\xff");

    JournalWriter undo;
    ASSERT_EQ(undo.Append(m_folder.Path() + "runs", id), 0);
    EXPECT_EQ(undo.Contents().damagedLines, std::vector<std::int64_t>{5});
    undo.AddUndone(1);
    ASSERT_EQ(undo.Sync(), 0);
    EXPECT_EQ(test::ReadFile(Path(id)).substr(0, damaged.size()), damaged);
    EXPECT_EQ(ReadRunJournal(m_folder.Path() + "runs", id).undone, std::set<std::int64_t>{1});
}

// While its writer lives a journal is locked: still going for readers, kept by pruning,
// refused to an undo's append.
TEST_F(TornJournal, AJournalBeingWrittenIsStillGoing)
{
    const std::string folder = m_folder.Path() + "runs";
    std::string id;
    {
        RunHeader header;
        header.time = 1700000000;
        JournalWriter writer;
        ASSERT_EQ(writer.Create(folder, header), 0);
        id = writer.Id();
        EXPECT_TRUE(RunStillGoing(folder, id));
        EXPECT_TRUE(ReadRunJournal(folder, id).running);
        PruneJournals(folder, 0, 0);
        EXPECT_EQ(ListJournalIds(folder), std::vector<std::string>{id});
        JournalWriter undo;
        EXPECT_EQ(undo.Append(folder, id), EWOULDBLOCK);
    }
    EXPECT_FALSE(RunStillGoing(folder, id));
    EXPECT_FALSE(ReadRunJournal(folder, id).running);
    struct stat st;
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(JournalFolder, KeepsTheNewestWithinCountAndSize)
{
    TempDir folder;
    for (int i = 0; i < 12; ++i) {
        char id[32];
        std::snprintf(id, sizeof id, "20260101-0000%02d-00", i);
        test::WriteFile(JournalPath(folder.Path() + ".", id), std::string(static_cast<std::size_t>(100 + i), 'x'));
    }
    PruneJournals(folder.Path() + ".", 10, 1000000);
    EXPECT_EQ(ListJournalIds(folder.Path() + ".").size(), 10u);
    EXPECT_EQ(ListJournalIds(folder.Path() + ".").back(), "20260101-000002-00");
    PruneJournals(folder.Path() + ".", 10, 350); // the three newest fit
    EXPECT_EQ(ListJournalIds(folder.Path() + "."),
              (std::vector<std::string>{"20260101-000011-00", "20260101-000010-00", "20260101-000009-00"}));
}

} // namespace
