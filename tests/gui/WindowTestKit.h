#pragma once

// Helpers for driving the real main window in tests: message boxes answered as they appear,
// a scripted folder chooser, a shell opener that records, and drops as a file manager makes them.

#include "core/wizard/FolderChooser.h"
#include "core/wizard/ShellOpener.h"

#include <QMessageBox>
#include <QTimer>
#include <QUrl>
#include <deque>
#include <string>
#include <vector>

class QMimeData;
class QWidget;

namespace karvel::test {

// Answers every message box that opens while it lives, and records what each box said.
class MessageBoxAnswerer final
{
public:
    explicit MessageBoxAnswerer(QMessageBox::StandardButton reply = QMessageBox::Ok);

    struct Seen
    {
        QString title;
        QString text;
        QMessageBox::Icon icon;
    };
    std::vector<Seen> seen;
    QMessageBox::StandardButton answer;

private:
    QTimer m_timer;
};

class ScriptedChooser final : public FolderChooser
{
public:
    std::string BrowseForFolder(const std::string& start, const std::string& title) override;
    std::deque<std::string> answers; // "" cancels
    std::vector<std::pair<std::string, std::string>> calls;
};

class RecordingShell final : public ShellOpener
{
public:
    void ShellOpen(const std::string& target) override { opened.push_back(target); }
    std::vector<std::string> opened;
};

// A drag over target and a drop of data on it; answers whether the drag showed the copy effect.
bool DragAndDrop(QWidget* target, QMimeData* data);
QMimeData* FileList(const std::vector<std::string>& paths);

} // namespace karvel::test
