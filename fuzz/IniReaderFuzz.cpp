// Arbitrary bytes as a settings file: the INI reader, a write into it, and a whole load must
// never crash, hang or misread. What every caller relies on is checked, not just survival.

#include "core/settings/IniFile.h"
#include "core/settings/Settings.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

using namespace karvel;

namespace {

// One section and key pair, looked up by every read-back below.
struct Key
{
    const char* section;
    const char* key;
};

// Every key the program writes.
constexpr std::array<Key, 14> kKeys = {{
    {"Source", "Total"},
    {"Source", "Directory 0"},
    {"Source", "Directory 1"},
    {"Destination", "Destination Directory"},
    {"Options", "Smart Directory Creation"},
    {"Options", "Place Non-Matching Items Into Catch-All"},
    {"Options", "Catch-All Directory"},
    {"Options", "Date Formatting"},
    {"Options", "Copy Mode"},
    {"Options", "Items To Process - Files"},
    {"Options", "Items To Process - Directories"},
    {"Options", "Items To Process - Recurse Directories"},
    {"Options", "Date Taken"},
    {"options", "copy mode"}, // names compare without regard to case
}};

// Prints the broken rule to stderr, then aborts, so the fuzzer keeps the input as a crash.
[[noreturn]] void Broken(const char* what)
{
    std::fprintf(stderr, "broken promise: %s\n", what);
    std::abort();
}

// Reads every key of kKeys in the same order, so two results compare entry by entry; a missing key
// is an empty optional, and any value longer than kIniValueLimit aborts.
std::vector<std::optional<std::string>> ReadAll(const IniDocument& document)
{
    std::vector<std::optional<std::string>> values;
    for (const Key& key : kKeys) {
        values.push_back(document.Get(key.section, key.key));
        if (values.back() && values.back()->size() > kIniValueLimit)
            Broken("a value read past the limit");
    }
    return values;
}

// Takes whatever loading hands over and keeps nothing.
class SinkPage final : public SettingsPage
{
public:
    void AddSourceDirectory(std::string&) override {}
    std::vector<std::string> SourceEntries() const override { return {}; }
    std::string DestinationText() const override { return {}; }
    void SetDestinationText(const std::string&) override {}
    std::string CatchAllNameText() const override { return "_Misc"; }
    void SetCatchAllNameText(const std::string&) override {}
    std::string DateMaskText() const override { return "dd-mm-yyyy"; }
    void SetDateMaskText(const std::string&) override {}
    int SelectedOption(OptionGroup) const override { return 0; }
    void SelectOption(OptionGroup, int index) override
    {
        // Loading may hand over only indexes 0 to 2; any other aborts the run.
        if (index < 0 || index > 2)
            Broken("an option index outside its group");
    }
    int CheckState(CheckBox) const override { return 0; }
    void SetCheckState(CheckBox, int state) override
    {
        // Only states 0, 1 and 2 are accepted from loading.
        if (state < 0 || state > 2)
            Broken("a check-box state other than 0, 1 or 2");
    }
};

// The process id in the name keeps parallel fuzzing processes off each other's file; the name is
// built once and the file removed at exit.
const std::string& ScratchFile()
{
    static const std::string path = "/dev/shm/karvel-fuzz-" + std::to_string(::getpid()) + ".ini";
    // The static makes the atexit registration run once, with the first call; its result is kept
    // only so that it runs.
    static const bool cleanup = std::atexit([] { std::remove(path.c_str()); }) == 0;
    (void)cleanup;
    return path;
}

} // namespace

// Each input is parsed, read back, written to, parsed again from its own saved text, and finally
// loaded from disk as a settings file.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Built with an explicit size, so zero bytes inside the input are kept.
    const std::string text(reinterpret_cast<const char*>(data), size);
    IniDocument document = IniDocument::FromText(text);
    const auto before = ReadAll(document);
    // The number parsers run on every value found, only to catch crashes; their results are not
    // checked.
    for (const auto& value : before) {
        if (value) {
            long long number = 0;
            ParseWholeNumber(*value, number);
            ParseLeadingNumber(*value);
        }
    }

    // A write reads back and changes no other key; the written text reads the same again.
    document.Set("Options", "Copy Mode", "1");
    const auto after = ReadAll(document);
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
        // Names compare regardless of case, so both spellings of the written key must read the new
        // value: indexes 8 ("Options", "Copy Mode") and 13 ("options", "copy mode") must read "1",
        // and the other twelve must equal their reads before the write.
        const bool written = std::string(kKeys[i].section) == "Options" || std::string(kKeys[i].section) == "options";
        const bool copyMode =
            written && (kKeys[i].key == std::string("Copy Mode") || kKeys[i].key == std::string("copy mode"));
        if (copyMode && after[i] != std::optional<std::string>("1"))
            Broken("a written value does not read back");
        if (!copyMode && after[i] != before[i])
            Broken("a write changed another key");
    }
    // Saving the document and parsing that text again must give exactly the reads taken after the
    // write.
    if (ReadAll(IniDocument::FromText(document.Text())) != after)
        Broken("the saved text reads differently");

    // The whole load of such a file.
    {
        // The scope closes the stream, flushing the bytes, before LoadSettings opens the same
        // path.
        std::ofstream out(ScratchFile(), std::ios::binary | std::ios::trunc);
        out << text;
    }
    SinkPage page;
    // Loading feeds the sink page, whose setters abort on an index or state out of range; what
    // LoadSettings returns is not checked.
    LoadSettings(page, ScratchFile());
    return 0;
}
