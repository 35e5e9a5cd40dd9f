/*
 * Test helpers that drive the real main window. OpenMainWindow builds and shows it with recording
 * services; MessageBoxAnswerer polls for visible message boxes, records them and answers them.
 * FileList and DragAndDrop build URL mime data and deliver it to a widget as an enter, move and
 * drop sequence.
 */
#include "WindowTestKit.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QPushButton>
#include <QTest>

namespace karvel::test {

std::unique_ptr<MainWindow> OpenMainWindow(const std::string& settingsFolder, ScriptedChooser& chooser,
                                           RecordingShell& shell, RecordingUserServices* services)
{
    // One function-local instance serves every call made without services, so its recordings build
    // up across all windows opened in the process.
    static RecordingUserServices shared;
    MainWindowOptions options;
    options.services = services != nullptr ? services : &shared;
    options.executableDirectory = settingsFolder;
    options.chooser = &chooser;
    options.shell = &shell;
    auto window = std::make_unique<MainWindow>(options);
    window->show();
    return window;
}

MessageBoxAnswerer::MessageBoxAnswerer(QMessageBox::StandardButton reply) : answer(reply)
{
    // Polls every 10 ms instead of hooking box creation, so a box is answered about one interval
    // after it shows. This includes modal boxes, whose nested event loop keeps the timer firing.
    m_timer.setInterval(10);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(widget);
            if (box == nullptr || !box->isVisible())
                continue;
            seen.push_back({box->windowTitle(), box->text(), box->icon(), box->standardButton(box->defaultButton())});
            // answer is read on each tick, so a test may change it between boxes. NoButton presses
            // Return, which triggers the box's default button.
            if (this->answer == QMessageBox::NoButton) {
                QTest::keyClick(box, Qt::Key_Return);
                continue;
            }
            QAbstractButton* button = box->button(this->answer);
            if (button == nullptr) // never leave a box open: take its first button
                button = box->buttons().value(0);
            button->click();
        }
    });
    m_timer.start();
}

QMimeData* FileList(const std::vector<std::string>& paths)
{
    auto* data = new QMimeData;
    QList<QUrl> urls;
    for (const std::string& path : paths)
        urls << QUrl::fromLocalFile(QFile::decodeName(path.c_str()));
    data->setUrls(urls);
    return data;
}

// Takes ownership of data: it is deleted once the drop event has been delivered.
bool DragAndDrop(QWidget* target, QMimeData* data)
{
    const QPoint at(5, 5);
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDragMoveEvent move(at, Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &move);
    // True only when both the enter and the move were accepted with the copy action chosen; how
    // the drop is handled does not count.
    const bool copyShown = enter.isAccepted() && enter.dropAction() == Qt::CopyAction && move.isAccepted() &&
                           move.dropAction() == Qt::CopyAction;
    QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    delete data;
    return copyShown;
}

} // namespace karvel::test
