#pragma once

// Helpers for driving the real main window in tests: message boxes answered as they appear,
// and drops as a file manager makes them. The chooser and the shell are the shared stand-ins.

#include "gui/wizard/MainWindow.h"
#include "tests/support/DesktopStandIns.h"

#include <QMessageBox>
#include <QTimer>
#include <QUrl>
#include <memory>
#include <string>
#include <vector>

class QMimeData;
class QWidget;

namespace karvel::test {

// The main window as the tests open it, shown: its settings in settingsFolder, the stand-ins
// for the folder chooser, the desktop shell and the user's service manager (a shared recording
// one when none is given: no test reaches the real one).
std::unique_ptr<MainWindow> OpenMainWindow(const std::string& settingsFolder, ScriptedChooser& chooser,
                                           RecordingShell& shell, RecordingUserServices* services = nullptr);

// Answers every message box that opens while it lives, and records what each box said.
// QMessageBox::NoButton answers with the Enter key, as a hurried user would.
class MessageBoxAnswerer final
{
public:
    explicit MessageBoxAnswerer(QMessageBox::StandardButton reply = QMessageBox::Ok);

    struct Seen
    {
        QString title;
        QString text;
        QMessageBox::Icon icon;
        QMessageBox::StandardButton defaultButton;
    };
    std::vector<Seen> seen;
    QMessageBox::StandardButton answer;

private:
    QTimer m_timer;
};

// A drag over target and a drop of data on it; answers whether the drag showed the copy effect.
bool DragAndDrop(QWidget* target, QMimeData* data);
QMimeData* FileList(const std::vector<std::string>& paths);

} // namespace karvel::test
