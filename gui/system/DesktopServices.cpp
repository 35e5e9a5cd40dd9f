/*
 * Adapts the wizard's string-based folder chooser and shell opener to the desktop helpers,
 * converting paths between std::string bytes and QString with the file system's encoding.
 */
#include "gui/system/DesktopServices.h"

#include "gui/system/DesktopShell.h"

#include <QFile>

namespace karvel {

std::string DesktopFolderChooser::BrowseForFolder(const std::string& start, const std::string& title)
{
    const QString chosen = ChooseFolder(m_owner, QFile::decodeName(start.c_str()), QString::fromStdString(title));
    return QFile::encodeName(chosen).toStdString();
}

void DesktopShellOpener::ShellOpen(const std::string& target)
{
    OpenWithDesktop(QFile::decodeName(target.c_str()));
}

} // namespace karvel
