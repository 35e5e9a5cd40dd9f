#pragma once

// Loading the main window's inputs from the settings file and saving them back. The page is
// reached through SettingsPage, which MainController implements: loading runs the page's own
// handling (adding a source, cleaning the catch-all name, an option group's click).

#include <string>
#include <vector>

namespace karvel {

enum class OptionGroup
{
    DirectoryCreation, // 3 options
    CatchAllDirectory, // 2 options
    Mode,              // 2 options
    NameClash,         // 4 options: as before, keep both, replace, leave
    VideoClock,        // 2 options: UTC, local time
};

enum class CheckBox
{
    ProcessFiles,
    ProcessFolders,
    ProcessFilesSubDirs,
    DateTaken,   // date mode by the date a photo or video was taken
    KeepSorting, // the watch after Finish; only the window reads it
};

class SettingsPage
{
public:
    virtual ~SettingsPage() = default;

    virtual void AddSourceDirectory(std::string& path) = 0;
    virtual std::vector<std::string> SourceEntries() const = 0;
    virtual std::string DestinationText() const = 0;
    virtual void SetDestinationText(const std::string& text) = 0;
    virtual std::string CatchAllNameText() const = 0;
    virtual void SetCatchAllNameText(const std::string& text) = 0; // runs the change handling
    virtual std::string DateMaskText() const = 0;
    virtual void SetDateMaskText(const std::string& text) = 0;
    virtual int SelectedOption(OptionGroup group) const = 0;
    // Selects an option; when the selection changes, the group's click handling runs.
    virtual void SelectOption(OptionGroup group, int index) = 0;
    // The undated bin's name when its box is ticked, "" when it is off; setting "" clears the box.
    virtual std::string UndatedBinText() const = 0;
    virtual void SetUndatedBinText(const std::string& text) = 0;
    virtual int CheckState(CheckBox box) const = 0;
    virtual void SetCheckState(CheckBox box, int state) = 0;
};

void LoadSettings(SettingsPage& page, const std::string& iniPath);
// Writes every key in its order as one atomic rewrite of the file; false when it failed.
bool SaveSettings(const SettingsPage& page, const std::string& iniPath);

// "Total": a number as a whole, blanks around it allowed, a fraction rounded half to even.
bool ParseWholeNumber(const std::string& text, long long& value);
// Options and check boxes: the number at the start (blanks ignored), 0 when there is none,
// rounded half to even.
long long ParseLeadingNumber(const std::string& text);

} // namespace karvel
