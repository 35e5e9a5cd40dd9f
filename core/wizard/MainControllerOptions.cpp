// The options page of the main window, and the controls as the settings store sees them.

#include "core/system/MiscFunctions.h"
#include "core/wizard/MainController.h"

namespace karvel {

// Choosing by date turns on the date mask and the date-taken box and turns off the catch-all
// options. The date-taken rules then run again because DateTakenEnabled has just changed. Without
// that, the video clock and undated-bin controls would keep the enabled state they had under the
// previous mode.
void MainController::ApplyDirectoryCreationRules()
{
    // The catch-all name box keeps the state the catch-all options gave it.
    const bool byDate = m_page.DirectoryCreation == DirectoryMode::ByDate;
    m_page.DateMaskEnabled = byDate;
    m_page.DateTakenEnabled = byDate;
    m_page.CatchAllOptionsEnabled = !byDate;
    ApplyDateTakenRules();
}

void MainController::ApplyDateTakenRules()
{
    // Any state other than Clear counts as ticked. The box also has to be enabled, so a ticked box
    // under a mode that is not by date enables nothing.
    const bool taken = m_page.DateTakenEnabled && m_page.DateTaken != CheckBoxState::Clear;
    m_page.VideoClockEnabled = taken;
    m_page.UndatedBinEnabled = taken;
    // The name box needs the whole chain: the date-taken box enabled and not clear, and the
    // undated-bin box not clear.
    m_page.UndatedBinNameEnabled = taken && m_page.UndatedBin != CheckBoxState::Clear;
}

// This reads the flag that ApplyDateTakenRules last worked out. It is only as current as the last
// call to those rules.
bool MainController::UndatedBinChosen() const
{
    return m_page.UndatedBinNameEnabled;
}

void MainController::ApplyCatchAllRules()
{
    m_page.CatchAllNameEnabled = m_page.CatchAllOption == NonMatchingItems::CatchAll;
}

void MainController::optDirectoryCreation_Click(int index)
{
    // The index is cast without a check, so the caller must pass one of the enum's values.
    m_page.DirectoryCreation = static_cast<DirectoryMode>(index);
    ApplyDirectoryCreationRules();
    Changed();
}

void MainController::optCatchAllDirectory_Click(int index)
{
    m_page.CatchAllOption = static_cast<NonMatchingItems>(index);
    ApplyCatchAllRules();
    Changed();
}

void MainController::optMode_Click(int index)
{
    m_page.Mode = static_cast<TransferMode>(index);
    Changed();
}

void MainController::txtCatchAllDirectory_Change(const std::string& text)
{
    // The cleaned copy is stored, so the stored name can differ from the text in the box.
    std::string cleaned = text;
    StripInvalidNameChars(cleaned);
    m_page.CatchAllName = cleaned;
    Changed();
}

// No Changed call is made here, so the view is not told about this edit.
void MainController::txtDateFormatting_Change(const std::string& text)
{
    // Cleaned only when a run is started.
    m_page.DateMask = text;
}

void MainController::imgDateFormatting_Click()
{
    Show(MessageId::FormattingCodes);
}

void MainController::chkProcessFolders_Click(CheckBoxState state)
{
    // The value is stored only: no rules run and no Changed is raised.
    m_page.ProcessFolders = state;
}

void MainController::chkProcessFiles_Click(CheckBoxState state)
{
    m_page.ProcessFiles = state;
}

void MainController::chkDateTaken_Click(CheckBoxState state)
{
    m_page.DateTaken = state;
    ApplyDateTakenRules();
    Changed();
}

void MainController::optVideoClock_Click(int index)
{
    m_page.VideoClock = static_cast<VideoClock>(index);
    Changed();
}

void MainController::chkUndatedBin_Click(CheckBoxState state)
{
    m_page.UndatedBin = state;
    ApplyDateTakenRules();
    Changed();
}

void MainController::txtUndatedBin_Change(const std::string& text)
{
    std::string cleaned = text;
    StripInvalidNameChars(cleaned);
    m_page.UndatedBinName = cleaned;
    Changed();
}

void MainController::optNameClash_Click(int index)
{
    m_page.OnClash = static_cast<NameClash>(index);
    Changed();
}

void MainController::chkKeepSorting_Click(CheckBoxState state)
{
    // The value is only stored here; ApplyKeepSorting acts on it at Finish.
    m_page.KeepSorting = state;
}

void MainController::chkProcessFilesSubDirs_Click(CheckBoxState /*state*/)
{
    // The box is never enabled; its state comes only from the settings.
}

std::vector<std::string> MainController::SourceEntries() const
{
    return m_page.Sources;
}

std::string MainController::DestinationText() const
{
    return m_page.Destination;
}

void MainController::SetDestinationText(const std::string& text)
{
    m_page.Destination = text;
    Changed();
}

std::string MainController::CatchAllNameText() const
{
    return m_page.CatchAllName;
}

void MainController::SetCatchAllNameText(const std::string& text)
{
    // The text goes through the change handler, so a name loaded from the store is cleaned the
    // same way as a typed one.
    txtCatchAllDirectory_Change(text);
}

std::string MainController::DateMaskText() const
{
    return m_page.DateMask;
}

void MainController::SetDateMaskText(const std::string& text)
{
    // The mask is stored uncleaned, just as typed text is.
    m_page.DateMask = text;
    Changed();
}

int MainController::SelectedOption(OptionGroup group) const
{
    switch (group) {
    case OptionGroup::DirectoryCreation:
        return static_cast<int>(m_page.DirectoryCreation);
    case OptionGroup::CatchAllDirectory:
        return static_cast<int>(m_page.CatchAllOption);
    case OptionGroup::Mode:
        return static_cast<int>(m_page.Mode);
    case OptionGroup::NameClash:
        return static_cast<int>(m_page.OnClash);
    case OptionGroup::VideoClock:
        return static_cast<int>(m_page.VideoClock);
    }
    // This is reached only for a group the switch does not name.
    return 0;
}

void MainController::SelectOption(OptionGroup group, int index)
{
    // Selecting the option already selected is no click.
    if (SelectedOption(group) == index) {
        return;
    }
    switch (group) {
    case OptionGroup::DirectoryCreation:
        optDirectoryCreation_Click(index);
        break;
    case OptionGroup::CatchAllDirectory:
        optCatchAllDirectory_Click(index);
        break;
    case OptionGroup::Mode:
        optMode_Click(index);
        break;
    case OptionGroup::NameClash:
        optNameClash_Click(index);
        break;
    case OptionGroup::VideoClock:
        optVideoClock_Click(index);
        break;
    }
}

std::string MainController::UndatedBinText() const
{
    // A cleared box gives "", so the store saves "off" rather than the name. The name itself stays
    // in m_page.UndatedBinName.
    return m_page.UndatedBin != CheckBoxState::Clear ? m_page.UndatedBinName : std::string();
}

void MainController::SetUndatedBinText(const std::string& text)
{
    // An empty or wholly invalid name is off; the box then keeps the name it showed.
    std::string cleaned = text;
    StripInvalidNameChars(cleaned);
    if (!cleaned.empty())
        m_page.UndatedBinName = cleaned;
    // This reverses UndatedBinText. For example, "Misc" stores the name and ticks the box, while
    // "" clears the box and keeps the old name. The click handler re-applies the date-taken rules
    // and raises Changed.
    chkUndatedBin_Click(cleaned.empty() ? CheckBoxState::Clear : CheckBoxState::Ticked);
}

int MainController::CheckState(CheckBox box) const
{
    switch (box) {
    case CheckBox::ProcessFiles:
        return static_cast<int>(m_page.ProcessFiles);
    case CheckBox::ProcessFolders:
        return static_cast<int>(m_page.ProcessFolders);
    case CheckBox::ProcessFilesSubDirs:
        return static_cast<int>(m_page.ProcessFilesSubDirs);
    case CheckBox::DateTaken:
        return static_cast<int>(m_page.DateTaken);
    case CheckBox::KeepSorting:
        return static_cast<int>(m_page.KeepSorting);
    }
    return 0;
}

void MainController::SetCheckState(CheckBox box, int number)
{
    // The store hands over only 0 to 2.
    const auto state = static_cast<CheckBoxState>(number);
    switch (box) {
    case CheckBox::ProcessFiles:
        m_page.ProcessFiles = state;
        break;
    case CheckBox::ProcessFolders:
        m_page.ProcessFolders = state;
        break;
    case CheckBox::ProcessFilesSubDirs:
        m_page.ProcessFilesSubDirs = state;
        break;
    case CheckBox::DateTaken:
        m_page.DateTaken = state;
        break;
    case CheckBox::KeepSorting:
        m_page.KeepSorting = state;
        break;
    }
    // The rules run after every box because DateTaken may have changed. DateTakenEnabled is not
    // recomputed here, so it keeps whatever the last directory-creation choice set.
    ApplyDateTakenRules();
    Changed();
}

} // namespace karvel
