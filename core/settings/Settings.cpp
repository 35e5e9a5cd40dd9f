#include "core/settings/Settings.h"

#include "core/settings/IniFile.h"
#include "core/system/MiscFunctions.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <string_view>
#include <vector>

namespace karvel {
namespace {

constexpr const char* kSource = "Source";
constexpr const char* kDestination = "Destination";
constexpr const char* kOptions = "Options";
constexpr const char* kTotal = "Total";
constexpr const char* kDestinationDirectory = "Destination Directory";
constexpr const char* kCatchAllDirectory = "Catch-All Directory";
constexpr const char* kDateFormatting = "Date Formatting";

struct OptionKey
{
    OptionGroup group;
    const char* key;
    int count;
};
constexpr OptionKey kDirectoryCreationKey{OptionGroup::DirectoryCreation, "Smart Directory Creation", 3};
constexpr OptionKey kCatchAllKey{OptionGroup::CatchAllDirectory, "Place Non-Matching Items Into Catch-All", 2};
constexpr OptionKey kModeKey{OptionGroup::Mode, "Copy Mode", 2};
// Added after the designed keys; a file without them loads the designed behaviour.
constexpr OptionKey kNameClashKey{OptionGroup::NameClash, "Name Clash", 4};
constexpr OptionKey kVideoClockKey{OptionGroup::VideoClock, "Video Clock", 2};
constexpr const char* kUndatedBin = "Undated Bin";

struct CheckKey
{
    CheckBox box;
    const char* key;
    const char* defaultValue;
};
constexpr CheckKey kCheckKeys[] = {
    {CheckBox::ProcessFiles, "Items To Process - Files", "1"},
    {CheckBox::ProcessFolders, "Items To Process - Directories", "1"},
    {CheckBox::ProcessFilesSubDirs, "Items To Process - Recurse Directories", "0"},
    {CheckBox::DateTaken, "Date Taken", "0"},
};
// Added last, after the undated bin.
constexpr CheckKey kKeepSortingKey{CheckBox::KeepSorting, "Keep Sorting", "0"};

std::string DirectoryKey(long long position)
{
    return "Directory " + std::to_string(position);
}

// The highest position below total that the file holds a "Directory " key for, -1 for none.
long long LastHeldPosition(const IniDocument& file, long long total)
{
    constexpr std::string_view kPrefix = "directory ";
    long long last = -1;
    for (const auto& key : file.Keys(kSource)) {
        if (key.size() <= kPrefix.size() || key.size() > kPrefix.size() + 18) {
            continue;
        }
        bool matches = true;
        for (std::size_t i = 0; i < kPrefix.size() && matches; ++i) {
            matches = std::tolower(static_cast<unsigned char>(key[i])) == kPrefix[i];
        }
        const std::string digits = key.substr(kPrefix.size());
        matches = matches && digits.find_first_not_of("0123456789") == std::string::npos &&
                  (digits == "0" || digits.front() != '0');
        if (matches) {
            const long long position = std::stoll(digits);
            if (position < total && position > last) {
                last = position;
            }
        }
    }
    return last;
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Digits with an optional fraction, from text[pos]; blanks between the digits are skipped
// when skipBlanks is set. Returns false when no digit was found.
bool ScanNumber(const std::string& text, std::size_t& pos, bool skipBlanks, double& value)
{
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos++] == '-';
    }
    bool digits = false;
    bool fraction = false;
    double scale = 1.0;
    value = 0.0;
    for (; pos < text.size(); ++pos) {
        const char c = text[pos];
        if (c >= '0' && c <= '9') {
            digits = true;
            if (fraction) {
                scale /= 10.0;
                value += (c - '0') * scale;
            } else {
                value = value * 10.0 + (c - '0');
            }
        } else if (c == '.' && !fraction) {
            fraction = true;
        } else if (!(skipBlanks && IsBlank(c))) {
            break;
        }
    }
    if (negative) {
        value = -value;
    }
    return digits;
}

// Nearest whole number, halves to even (the default rounding mode of the floating point unit).
long long RoundHalfToEven(double value)
{
    constexpr double kLimit = 9.0e18;
    if (!(value > -kLimit && value < kLimit)) {
        return value < 0 ? std::numeric_limits<long long>::min() : std::numeric_limits<long long>::max();
    }
    return static_cast<long long>(std::nearbyint(value));
}

} // namespace

bool ParseWholeNumber(const std::string& text, long long& value)
{
    std::size_t pos = 0;
    while (pos < text.size() && IsBlank(text[pos])) {
        ++pos;
    }
    double number = 0.0;
    if (!ScanNumber(text, pos, false, number)) {
        return false;
    }
    while (pos < text.size() && IsBlank(text[pos])) {
        ++pos;
    }
    if (pos != text.size()) {
        return false;
    }
    value = RoundHalfToEven(number);
    return true;
}

long long ParseLeadingNumber(const std::string& text)
{
    std::size_t pos = 0;
    while (pos < text.size() && IsBlank(text[pos])) {
        ++pos;
    }
    double number = 0.0;
    return ScanNumber(text, pos, true, number) ? RoundHalfToEven(number) : 0;
}

void LoadSettings(SettingsPage& page, const std::string& iniPath)
{
    // The file is read once; nothing writes it while the window loads.
    const IniDocument file = IniDocument::Load(iniPath);
    auto read = [&](const char* section, const std::string& key, const std::string& defaultValue) {
        return file.Get(section, key).value_or(defaultValue);
    };

    long long total = 0;
    if (ParseWholeNumber(read(kSource, kTotal, "0"), total)) {
        // Every position after the file's last entry reads the same default, which can add
        // nothing the first one did not: it is handed over once, so that a damaged count far
        // above the entries cannot keep the window from opening.
        const long long end = std::min(total, LastHeldPosition(file, total) + 2);
        for (long long position = 0; position < end; ++position) {
            std::string entry = read(kSource, DirectoryKey(position), "0");
            page.AddSourceDirectory(entry);
        }
    }
    page.SetDestinationText(read(kDestination, kDestinationDirectory, ""));
    page.SetCatchAllNameText(read(kOptions, kCatchAllDirectory, page.CatchAllNameText()));
    std::string mask = read(kOptions, kDateFormatting, page.DateMaskText());
    page.SetDateMaskText(StripInvalidNameChars(mask));

    // A value the page cannot take keeps the control as it is.
    for (const OptionKey& option : {kDirectoryCreationKey, kCatchAllKey, kModeKey, kNameClashKey, kVideoClockKey}) {
        const long long index = ParseLeadingNumber(read(kOptions, option.key, "0"));
        if (index >= 0 && index < option.count) {
            page.SelectOption(option.group, static_cast<int>(index));
        }
    }
    const auto loadCheck = [&](const CheckKey& check) {
        const long long state = ParseLeadingNumber(read(kOptions, check.key, check.defaultValue));
        if (state >= 0 && state <= 2) {
            page.SetCheckState(check.box, static_cast<int>(state));
        }
    };
    for (const CheckKey& check : kCheckKeys) {
        loadCheck(check);
    }
    page.SetUndatedBinText(read(kOptions, kUndatedBin, page.UndatedBinText()));
    loadCheck(kKeepSortingKey);
}

bool SaveSettings(const SettingsPage& page, const std::string& iniPath)
{
    IniWriteBatch file(iniPath);
    // A folder name may hold a line break, which one line of the file cannot: such an entry is
    // left out and the others are numbered without a gap.
    std::vector<std::string> sources = page.SourceEntries();
    std::erase_if(sources, [](const std::string& entry) { return entry.find_first_of("\r\n") != std::string::npos; });
    file.Write(kSource, kTotal, std::to_string(sources.size()));
    for (std::size_t position = 0; position < sources.size(); ++position) {
        file.Write(kSource, DirectoryKey(static_cast<long long>(position)), sources[position]);
    }
    file.Write(kDestination, kDestinationDirectory, page.DestinationText());
    file.Write(kOptions, kDirectoryCreationKey.key,
               std::to_string(page.SelectedOption(OptionGroup::DirectoryCreation)));
    file.Write(kOptions, kCatchAllKey.key, std::to_string(page.SelectedOption(OptionGroup::CatchAllDirectory)));
    file.Write(kOptions, kCatchAllDirectory, page.CatchAllNameText());
    std::string mask = page.DateMaskText();
    file.Write(kOptions, kDateFormatting, StripInvalidNameChars(mask));
    file.Write(kOptions, kModeKey.key, std::to_string(page.SelectedOption(OptionGroup::Mode)));
    for (const CheckKey& check : kCheckKeys) {
        file.Write(kOptions, check.key, std::to_string(page.CheckState(check.box)));
    }
    for (const OptionKey& option : {kNameClashKey, kVideoClockKey})
        file.Write(kOptions, option.key, std::to_string(page.SelectedOption(option.group)));
    file.Write(kOptions, kUndatedBin, page.UndatedBinText());
    file.Write(kOptions, kKeepSortingKey.key, std::to_string(page.CheckState(kKeepSortingKey.box)));
    return file.Commit();
}

} // namespace karvel
