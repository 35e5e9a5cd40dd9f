// The source list and the destination box of the main window's first page.

#include "core/engine/Utf8Case.h"
#include "core/system/FileServices.h"
#include "core/system/MiscFunctions.h"
#include "core/wizard/MainController.h"

#include <cerrno>
#include <sys/stat.h>

namespace karvel {
namespace {

constexpr const char* kAddDirectoryTitle = "Select a directory to add to the work list..";
constexpr const char* kDestinationTitle = "Select the directory you would like to place the processed items into.";

// A path with a trailing "/" fails with ENOTDIR both when it names a file and when a
// component on the way is not a directory; only the first is a file the user picked.
bool NamesFile(const std::string& pathWithSlash, int error)
{
    if (error != ENOTDIR) {
        return false;
    }
    Attributes attributes;
    return ReadAttributes(pathWithSlash.substr(0, pathWithSlash.size() - 1), attributes) == 0 &&
           !attributes.isDirectory;
}

// Two paths that lead to one folder: a link, another spelling on a case-folding stick. Paths
// that cannot be looked at (gone meanwhile) are the same only as the same text.
bool SameFolder(const std::string& path, const std::string& other)
{
    struct stat a
    {
    }, b{};
    if (::stat(path.c_str(), &a) != 0 || ::stat(other.c_str(), &b) != 0) {
        return path == other;
    }
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool AcceptsDrop(const DroppedData& data)
{
    return data.HasFileList && !data.Paths.empty();
}

} // namespace

void MainController::AddSourceDirectory(std::string& path)
{
    AddBackslash(path);
    if (IsInSourceList(path)) {
        return;
    }
    // With its trailing "/" the path follows a link to a directory, as the run will.
    Attributes attributes;
    const int error = ReadAttributes(path, attributes);
    if (error == 0) {
        if (attributes.isDirectory) {
            m_page.Sources.push_back(path);
            m_page.SourceSelected.push_back(false);
            UpdateSourceButtons();
        }
    } else if (NamesFile(path, error)) {
        Show(MessageId::OnlyDirectoriesSupported);
    }
}

bool MainController::IsInSourceList(const std::string& path) const
{
    // The folders themselves are compared: on a case-sensitive file system "Photos" and
    // "photos" are two folders, while a link to a listed folder is that folder.
    for (const auto& entry : m_page.Sources) {
        if (SameFolder(entry, path)) {
            return true;
        }
    }
    return false;
}

void MainController::UpdateSourceButtons()
{
    const bool any = !m_page.Sources.empty();
    m_page.RemoveSelectedEnabled = any;
    m_page.ClearAllEnabled = any;
    m_page.MenuViewDirectoryEnabled = any;
    m_page.MenuRemoveDirectoryEnabled = any;
    m_page.MenuClearDirectoriesEnabled = any;
    if (m_page.Step == WizardStep::Sources) {
        m_page.Next.Enabled = any;
    }
    Changed();
}

void MainController::cmdAddDirectory_Click()
{
    const std::string start = m_page.Sources.empty() ? std::string() : m_page.Sources.back();
    std::string path = m_chooser.BrowseForFolder(start, kAddDirectoryTitle);
    if (path.empty()) {
        return;
    }
    AddBackslash(path);
    AddSourceDirectory(path);
    SaveSettings();
}

void MainController::cmdRemoveSelected_Click()
{
    for (auto i = static_cast<int>(m_page.Sources.size()) - 1; i >= 0; --i) {
        if (!m_page.SourceSelected[static_cast<std::size_t>(i)]) {
            continue;
        }
        m_page.Sources.erase(m_page.Sources.begin() + i);
        m_page.SourceSelected.erase(m_page.SourceSelected.begin() + i);
        if (m_page.CurrentSource == i) {
            m_page.CurrentSource = -1;
        } else if (m_page.CurrentSource > i) {
            --m_page.CurrentSource;
        }
    }
    UpdateSourceButtons();
}

void MainController::cmdClearAll_Click()
{
    if (Show(MessageId::AskClearSourceList) != MessageAnswer::Yes) {
        return;
    }
    m_page.Sources.clear();
    m_page.SourceSelected.clear();
    m_page.CurrentSource = -1;
    UpdateSourceButtons();
}

void MainController::lvwSource_SelectionChanged(const std::vector<bool>& selected, int current)
{
    m_page.SourceSelected = selected;
    m_page.SourceSelected.resize(m_page.Sources.size(), false);
    m_page.CurrentSource = current >= 0 && current < static_cast<int>(m_page.Sources.size()) ? current : -1;
}

void MainController::lvwSource_DblClick()
{
    const int current = m_page.CurrentSource;
    m_shell.ShellOpen(current >= 0 ? m_page.Sources[static_cast<std::size_t>(current)] : std::string());
}

void MainController::lvwSource_MouseUp(MouseButton button)
{
    if (button != MouseButton::Right) {
        return;
    }
    ShowSourceMenu();
}

void MainController::lvwSource_KeyDown(SourceListKey key)
{
    if (key == SourceListKey::Menu) {
        ShowSourceMenu();
    } else if (m_page.RemoveSelectedEnabled) {
        cmdRemoveSelected_Click();
    }
}

void MainController::ShowSourceMenu()
{
    const bool any = !m_page.Sources.empty();
    m_page.MenuViewDirectoryEnabled = any;
    m_page.MenuRemoveDirectoryEnabled = any;
    Changed();
    m_view.PopupSourceMenu();
}

void MainController::lvwSource_OLEDragDrop(const DroppedData& data)
{
    if (!AcceptsDrop(data)) {
        return;
    }
    for (std::string path : data.Paths) {
        AddSourceDirectory(path);
    }
    SaveSettings();
}

void MainController::ctxSource_ViewDirectory_Click()
{
    lvwSource_DblClick();
}

void MainController::ctxSource_RemoveDirectory_Click()
{
    cmdRemoveSelected_Click();
}

void MainController::ctxSource_ClearDirectories_Click()
{
    cmdClearAll_Click();
}

void MainController::cmdDestination_Click()
{
    std::string path = m_chooser.BrowseForFolder(m_page.Destination, kDestinationTitle);
    if (path.empty()) {
        return;
    }
    AddBackslash(path);
    if (IsInSourceList(path)) {
        Show(MessageId::WarnDestinationIsSource);
        return;
    }
    TakeDestinationIfWritable(path);
}

void MainController::TakeDestinationIfWritable(const std::string& path)
{
    std::string probe = path;
    if (!IsDirectoryWritable(probe, [this] { m_view.PumpEvents(); })) {
        Show(MessageId::WarnDestinationNotWritable);
        return;
    }
    m_page.Destination = path;
    Changed();
}

void MainController::txtDestination_Change(const std::string& text)
{
    m_page.Destination = text;
}

void MainController::txtDestination_DblClick()
{
    m_shell.ShellOpen(m_page.Destination);
}

void MainController::txtDestination_OLEDragDrop(const DroppedData& data)
{
    if (!AcceptsDrop(data)) {
        return;
    }
    std::string path = data.Paths.front();
    AddBackslash(path);
    // A path that vanished between drag and drop counts as not a directory.
    Attributes attributes;
    if (ReadAttributes(path, attributes) != 0 || !attributes.isDirectory) {
        Show(MessageId::OnlyDirectoryDestination);
        return;
    }
    TakeDestinationIfWritable(path);
}

} // namespace karvel
