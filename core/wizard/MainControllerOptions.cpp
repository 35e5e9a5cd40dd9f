// The options page of the main window, and the controls as the settings store sees them.

#include "core/system/MiscFunctions.h"
#include "core/wizard/MainController.h"

namespace karvel {

void MainController::ApplyDirectoryCreationRules()
{
    // The catch-all name box keeps the state the catch-all options gave it.
    const bool byDate = m_state.DirectoryCreation == 2;
    m_state.DateMaskEnabled = byDate;
    m_state.DateTakenEnabled = byDate;
    m_state.CatchAllOptionsEnabled = !byDate;
}

void MainController::ApplyCatchAllRules()
{
    m_state.CatchAllNameEnabled = m_state.CatchAllOption == 0;
}

void MainController::optDirectoryCreation_Click(int index)
{
    m_state.DirectoryCreation = index;
    ApplyDirectoryCreationRules();
    Changed();
}

void MainController::optCatchAllDirectory_Click(int index)
{
    m_state.CatchAllOption = index;
    ApplyCatchAllRules();
    Changed();
}

void MainController::optMode_Click(int index)
{
    m_state.Mode = index;
    Changed();
}

void MainController::txtCatchAllDirectory_Change(const std::string& text)
{
    std::string cleaned = text;
    StripInvalidNameChars(cleaned);
    m_state.CatchAllName = cleaned;
    Changed();
}

void MainController::txtDateFormatting_Change(const std::string& text)
{
    // Cleaned only when a run is started.
    m_state.DateMask = text;
}

void MainController::imgDateFormatting_Click()
{
    Show(MessageId::FormattingCodes);
}

void MainController::chkProcessFolders_Click(int state)
{
    m_state.ProcessFolders = state;
}

void MainController::chkProcessFiles_Click(int state)
{
    m_state.ProcessFiles = state;
}

void MainController::chkDateTaken_Click(int state)
{
    m_state.DateTaken = state;
}

void MainController::chkProcessFilesSubDirs_Click(int /*state*/)
{
    // The box is never enabled; its state comes only from the settings.
}

std::vector<std::string> MainController::SourceEntries() const
{
    return m_state.Sources;
}

std::string MainController::DestinationText() const
{
    return m_state.Destination;
}

void MainController::SetDestinationText(const std::string& text)
{
    m_state.Destination = text;
    Changed();
}

std::string MainController::CatchAllNameText() const
{
    return m_state.CatchAllName;
}

void MainController::SetCatchAllNameText(const std::string& text)
{
    txtCatchAllDirectory_Change(text);
}

std::string MainController::DateMaskText() const
{
    return m_state.DateMask;
}

void MainController::SetDateMaskText(const std::string& text)
{
    m_state.DateMask = text;
    Changed();
}

int MainController::SelectedOption(OptionGroup group) const
{
    switch (group) {
    case OptionGroup::DirectoryCreation:
        return m_state.DirectoryCreation;
    case OptionGroup::CatchAllDirectory:
        return m_state.CatchAllOption;
    case OptionGroup::Mode:
        return m_state.Mode;
    }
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
    }
}

int MainController::CheckState(CheckBox box) const
{
    switch (box) {
    case CheckBox::ProcessFiles:
        return m_state.ProcessFiles;
    case CheckBox::ProcessFolders:
        return m_state.ProcessFolders;
    case CheckBox::ProcessFilesSubDirs:
        return m_state.ProcessFilesSubDirs;
    case CheckBox::DateTaken:
        return m_state.DateTaken;
    }
    return 0;
}

void MainController::SetCheckState(CheckBox box, int state)
{
    switch (box) {
    case CheckBox::ProcessFiles:
        m_state.ProcessFiles = state;
        break;
    case CheckBox::ProcessFolders:
        m_state.ProcessFolders = state;
        break;
    case CheckBox::ProcessFilesSubDirs:
        m_state.ProcessFilesSubDirs = state;
        break;
    case CheckBox::DateTaken:
        m_state.DateTaken = state;
        break;
    }
    Changed();
}

} // namespace karvel
