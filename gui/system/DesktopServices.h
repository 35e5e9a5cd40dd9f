#pragma once

// The wizard's folder chooser and shell opener, answered by the desktop.

#include "core/wizard/FolderChooser.h"
#include "core/wizard/ShellOpener.h"

class QWidget;

namespace karvel {

class DesktopFolderChooser final : public FolderChooser
{
public:
    explicit DesktopFolderChooser(QWidget* owner) : m_owner(owner) {}
    std::string BrowseForFolder(const std::string& start, const std::string& title) override;

private:
    QWidget* m_owner;
};

class DesktopShellOpener final : public ShellOpener
{
public:
    void ShellOpen(const std::string& target) override;
};

} // namespace karvel
