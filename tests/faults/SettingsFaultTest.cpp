// The settings store on damaged, huge, unreadable files and on saves that cannot be written:
// reads fall back to defaults, writes keep every other line, and the old file stays whole.

#include "FaultFixtures.h"
#include "core/settings/IniFile.h"
#include "core/settings/Settings.h"
#include "tests/support/IniValues.h"
#include "tests/support/TempDir.h"

#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <optional>
#include <random>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

using namespace karvel;
using namespace karvel::test;

namespace {

// The page's state as plain values: what a save writes and a load fills in.
class PlainPage : public SettingsPage
{
public:
    // Each accessor reads or writes one public field below, so a test can set a page up before a
    // save and read it back after a load without any widget in between.
    void AddSourceDirectory(std::string& path) override { sources.push_back(path); }
    std::vector<std::string> SourceEntries() const override { return sources; }
    std::string DestinationText() const override { return destination; }
    void SetDestinationText(const std::string& text) override { destination = text; }
    std::string CatchAllNameText() const override { return catchAll; }
    void SetCatchAllNameText(const std::string& text) override { catchAll = text; }
    std::string DateMaskText() const override { return mask; }
    void SetDateMaskText(const std::string& text) override { mask = text; }
    // OptionGroup and CheckBox values index the arrays directly with no bounds check, so the
    // arrays must have a slot for every enumerator.
    int SelectedOption(OptionGroup group) const override { return options[static_cast<int>(group)]; }
    void SelectOption(OptionGroup group, int index) override { options[static_cast<int>(group)] = index; }
    std::string UndatedBinText() const override { return undated; }
    void SetUndatedBinText(const std::string& text) override { undated = text; }
    int CheckState(CheckBox box) const override { return checks[static_cast<int>(box)]; }
    void SetCheckState(CheckBox box, int state) override { checks[static_cast<int>(box)] = state; }

    std::vector<std::string> sources;
    // A fresh page starts with these values, and a load overwrites only what it sets.
    std::string destination, catchAll = "_Misc", mask = "dd-mm-yyyy", undated;
    int options[5] = {0, 0, 0, 0, 0}; // every OptionGroup
    int checks[4] = {1, 1, 0, 0};     // Files, Folders, Recurse Directories, Date Taken
};

// The seed 7 gives the same 20000 bytes on every run. About one byte in four is drawn from the
// characters an INI line is built of: brackets, '=', carriage return, line feed and NUL. The
// literal's terminating NUL is index 7, so NUL can be picked twice over. The remaining bytes may
// be any value.
std::string Garbage()
{
    std::mt19937 random(7);
    std::string bytes;
    for (int i = 0; i < 20000; ++i)
        bytes += static_cast<char>(random() % 4 == 0 ? "[]=\r\n\0 "[random() % 8] : random() % 256);
    return bytes;
}

// Every lookup passes "default" as its fallback, so an expected value of "default" means the key
// must read as absent.
struct Read
{
    const char* section;
    const char* key;
    std::string expected; // the default is "default"
};

// The content is written to the file byte for byte, and the reads are checked both before and
// after one write.
struct DamagedCase
{
    const char* label;
    std::string content;
    std::vector<Read> reads;
};

// Named by its label in test listings.
void PrintTo(const DamagedCase& c, std::ostream* out)
{
    *out << c.label;
}

class DamagedSettingsFile : public ::testing::TestWithParam<DamagedCase>
{
};

// Checks the reads on the damaged file, writes Copy Mode=1, and then checks three things: the new
// value reads back, the other reads are unchanged, and the file's whole lines are still in place.
TEST_P(DamagedSettingsFile, ReadsWhatItCanAndAWriteKeepsEverythingElse)
{
    const DamagedCase& c = GetParam();
    TempDir dir;
    const std::string ini = dir / "Karvel2.ini";
    WriteFile(ini, c.content);
    for (const Read& read : c.reads)
        EXPECT_EQ(ReadIniValue(read.section, read.key, "default", ini), read.expected) << read.key;

    WriteIniValue("Options", "Copy Mode", "1", ini);

    EXPECT_EQ(ReadIniValue("Options", "Copy Mode", "default", ini), "1");
    for (const Read& read : c.reads) {
        // Copy Mode is skipped because the write just changed it; the Garbage case reads it as
        // absent beforehand.
        if (std::string(read.key) != "Copy Mode") {
            EXPECT_EQ(ReadIniValue(read.section, read.key, "default", ini), read.expected) << read.key;
        }
    }
    // The prefix check applies only when the key was absent, since otherwise the write may rewrite
    // a line in place. In Truncated, rfind finds the line feed before "Directory 1=/home/u/Doc",
    // so the unterminated last line is left out of kept and the write may end it. With no line
    // feed at all, npos + 1 wraps to 0 and kept is empty.
    if (c.content.find("Copy Mode") == std::string::npos) {
        // Every whole line stands as it did; the new entry comes after them.
        const std::string kept = c.content.substr(0, c.content.rfind('\n') + 1);
        EXPECT_TRUE(ReadFile(ini).compare(0, kept.size(), kept) == 0);
    }
}

// HugeValue expects the read to be cut to its first kIniValueLimit characters rather than fail or
// fall back to the default.
const std::string kHuge(1'000'000, 'h');

INSTANTIATE_TEST_SUITE_P(
    Faults, DamagedSettingsFile,
    ::testing::Values(
        DamagedCase{"Garbage", Garbage(), {{"Options", "Copy Mode", "default"}}},
        DamagedCase{"HugeValue",
                    "[Source]\nDirectory 0=" + kHuge + "\nTotal=1\n",
                    {{"Source", "Directory 0", kHuge.substr(0, kIniValueLimit)}, {"Source", "Total", "1"}}},
        DamagedCase{"Truncated",
                    "[Source]\nTotal=2\nDirectory 0=/home/u/Pictures/\nDirectory 1=/home/u/Doc",
                    {{"Source", "Directory 1", "/home/u/Doc"}, {"Destination", "Destination Directory", "default"}}},
        DamagedCase{"TruncatedInAHeader", "[Source]\nTotal=1\n[Opti", {{"Source", "Total", "1"}}},
        DamagedCase{"WindowsLineEnds",
                    "[Source]\r\nTotal=1\r\nDirectory 0=/data/in/\r\n\r\n[Options]\r\nCopy Mode=0\r\n",
                    {{"Source", "Directory 0", "/data/in/"}, {"Source", "Total", "1"}}}),
    [](const auto& test) { return std::string(test.param.label); });

// Writes one key into an existing CRLF section and one key into a new section. Every line feed in
// the result must have a carriage return right before it; at > 0 guards a line feed at the very
// start.
TEST(DamagedSettingsFile, WindowsLineEndsStayWindowsLineEnds)
{
    TempDir dir;
    const std::string ini = dir / "Karvel2.ini";
    WriteFile(ini, "[Options]\r\nCopy Mode=0\r\n");
    WriteIniValue("Options", "Date Formatting", "yyyy", ini);
    WriteIniValue("Destination", "Destination Directory", "/out/", ini);
    const std::string text = ReadFile(ini);
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1))
        EXPECT_TRUE(at > 0 && text[at - 1] == '\r') << "a bare line feed at " << at << " in\n" << text;
}

// Total is larger than a 32-bit int can hold. BoundedPage throws length_error once it already
// holds 1000 sources, so a load that trusted the count would show up here as a thrown exception.
TEST(DamagedSettingsFile, SourceCountFarAboveItsEntriesLoadsWhatTheFileHolds)
{
    TempDir dir;
    const std::string ini = dir / "Karvel2.ini";
    WriteFile(ini, "[Source]\nTotal=99999999999\nDirectory 0=/x/\nDirectory 1=/y/\n");
    // A page that gives up where a damaged count would have it take sources without end.
    struct BoundedPage final : PlainPage
    {
        void AddSourceDirectory(std::string& path) override
        {
            if (sources.size() == 1000)
                throw std::length_error("loading handed over a thousand sources");
            PlainPage::AddSourceDirectory(path);
        }
    } page;

    EXPECT_NO_THROW(LoadSettings(page, ini));
    ASSERT_GE(page.sources.size(), 2u);
    EXPECT_EQ(page.sources[0], "/x/");
    EXPECT_EQ(page.sources[1], "/y/");
    for (std::size_t i = 2; i < page.sources.size(); ++i)
        EXPECT_EQ(page.sources[i], "0"); // the default of a position the file does not hold
}

// Runs body as the unprivileged user nobody in a child process; true when it returned true.
bool AsNobody(const std::function<bool()>& body)
{
    // The child must drop supplementary groups first, then the gid, then the uid. Once the uid is
    // 65534 it can no longer change its groups or gid. _exit skips the atexit handlers and stream
    // flushing the child inherited from the test process.
    const pid_t child = ::fork();
    if (child == 0) {
        const bool dropped = ::setgroups(0, nullptr) == 0 && ::setresgid(65534, 65534, 65534) == 0 &&
                             ::setresuid(65534, 65534, 65534) == 0;
        ::_exit(dropped && body() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child killed by a signal, or one whose privilege drop failed, counts as false.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// As root, the test leaves a 0600 root-owned file in a directory everyone may write. As nobody,
// the reads must give their fallbacks, and a value write and a full save must leave that file as
// it was.
TEST(UnreadableSettingsFile, ReadsGiveDefaultsAndAWriteDoesNotClobberIt)
{
    KARVEL_SKIP_UNLESS_ROOT("read the settings as the unprivileged user nobody");
    TempDir dir;
    SetMode(dir.Path(), 0777);
    const std::string ini = dir / "Karvel2.ini";
    const std::string content = "[Source]\nTotal=1\nDirectory 0=/private/\n";
    WriteFile(ini, content);
    SetMode(ini, 0600);

    EXPECT_TRUE(AsNobody([&] {
        return ReadIniValue("Source", "Total", "0", ini) == "0" &&
               ReadIniValue("Source", "Directory 0", "0", ini) == "0";
    }));
    // The result is not checked; the test judges only what is left on disk afterwards.
    AsNobody([&] {
        WriteIniValue("Source", "Total", "0", ini);
        PlainPage page;
        return SaveSettings(page, ini);
    });

    EXPECT_EQ(ReadFile(ini), content);
    // Because the directory is 0777, nobody could have created names in it, so this catches any
    // temporary or backup file a refused save left behind.
    EXPECT_EQ(ListNames(dir.Path()), std::vector<std::string>{"Karvel2.ini"});
}

enum class SaveFault
{
    FullDisk,
    ReadOnlyDirectory,
};

class FailedSave : public ::testing::TestWithParam<SaveFault>
{
};

// FullDisk saves the first file on a fresh 65536-byte tmpfs (64 << 10) and then fills the rest.
// ReadOnlyDirectory saves first and then bind-mounts the directory read-only. In both cases the
// second save and the single-value write must leave the saved bytes and their loaded values
// exactly as they were.
TEST_P(FailedSave, OldFileStaysWholeAndLoadsAsBefore)
{
    KARVEL_SKIP_UNLESS_ROOT("mount a small or read-only file system");
    TempDir dir;
    const std::string ini = dir / "Karvel2.ini";
    std::optional<ScratchMount> mount;
    if (GetParam() == SaveFault::FullDisk)
        mount.emplace(ScratchMount::Tmpfs(dir.Path(), 64 << 10));
    PlainPage before;
    before.sources = {"/data/photos/", "/data/scans/"};
    before.destination = "/data/sorted/";
    before.options[2] = 1;
    ASSERT_TRUE(SaveSettings(before, ini));
    const std::string saved = ReadFile(ini);
    if (GetParam() == SaveFault::FullDisk) {
        // Fill what is left, so that the new file cannot be written.
        const int fd = ::open((dir / "filler").c_str(), O_WRONLY | O_CREAT, 0600);
        const std::string block(4096, 'f');
        // Writes 4096-byte blocks until write returns 0 or -1, which on the tmpfs means no space
        // is left.
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        ::close(fd);
    } else {
        mount.emplace(ScratchMount::ReadOnlyBind(dir.Path()));
    }

    PlainPage changed = before;
    changed.sources.push_back("/data/more/");
    // A 20000-character destination makes the new file larger than any space the filler might have
    // left.
    changed.destination = "/elsewhere/" + std::string(20000, 'd');
    EXPECT_FALSE(SaveSettings(changed, ini));
    // The return value is ignored; what matters is that the file below still holds the saved
    // bytes.
    WriteIniValue("Source", "Total", "9", ini);

    EXPECT_EQ(ReadFile(ini), saved);
    PlainPage loaded;
    LoadSettings(loaded, ini);
    EXPECT_EQ(loaded.sources, before.sources);
    EXPECT_EQ(loaded.destination, before.destination);
    EXPECT_EQ(loaded.options[2], 1);
    // Only the settings file and, in the FullDisk case, the filler may remain; any other name is a
    // leftover of the failed save.
    for (const std::string& name : ListNames(dir.Path()))
        EXPECT_TRUE(name == "Karvel2.ini" || name == "filler") << "left behind: " << name;
}

// The suite names are fixed strings, so each case shows as FullDisk or ReadOnly in test listings.
INSTANTIATE_TEST_SUITE_P(Faults, FailedSave, ::testing::Values(SaveFault::FullDisk, SaveFault::ReadOnlyDirectory),
                         [](const auto& test) { return test.param == SaveFault::FullDisk ? "FullDisk" : "ReadOnly"; });

} // namespace
