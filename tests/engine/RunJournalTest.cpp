// The run journal's file: any bytes in names come back exactly; a record torn by a kill or a
// power cut (cut anywhere, or garbled) ends the reading there and is never misread.

#include "core/engine/journal/RunJournal.h"

#include "core/engine/journal/JournalFormat.h"
#include "tests/support/TempDir.h"

#include <fcntl.h>
#include <gtest/gtest.h>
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
