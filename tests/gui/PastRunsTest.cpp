// The first page's past runs, on a journal of real runs: the list and its marks, the kept log,
// the undo on the progress page, and the dialog by keyboard alone.

#include "WindowTestKit.h"
#include "core/engine/RunLog.h"
#include "core/engine/SieveRun.h"
#include "core/engine/journal/JournalFolder.h"
#include "core/engine/journal/RunJournal.h"
#include "gui/wizard/MainWindow.h"
#include "gui/wizard/PastRunsDialog.h"
#include "gui/wizard/ProgressPage.h"
#include "gui/wizard/SourcesPage.h"
#include "tests/support/RecordingRunView.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDir.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTreeWidget>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <set>

namespace karvel {
namespace {

// Every path under folder with its content ("/" for a folder).
std::map<std::string, std::string> Manifest(const std::string& folder)
{
    // Keys are the paths with the folder's prefix cut off. With folder "/tmp/r/Sorted/", the file
    // "/tmp/r/Sorted/a.txt" becomes "a.txt". Two manifests compare equal only if every path and
    // every content match.
    std::map<std::string, std::string> manifest;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        const std::string path = entry.path().string();
        manifest[path.substr(folder.size())] = entry.is_directory() ? "/" : test::ReadFile(path);
    }
    return manifest;
}

// Each test gets a fresh temporary root for sources, destination and state, plus a separate
// settings folder. Members are initialised in declaration order, so m_state can be built from
// m_root and m_stateHome from m_state.
class PastRunsTest : public testing::Test
{
protected:
    // Copies the files of a fresh folder named source into the destination; the run's journal id.
    std::string Run(const std::string& source, const std::vector<std::string>& files)
    {
        test::MakeDirectory(m_root / source);
        for (const std::string& name : files)
            test::WriteFile(m_root / source + "/" + name, "content of " + name);
        // Each call makes a real sieve run of one source folder with a fresh view and state, so
        // its journal entry is what the dialog later lists. A source given no files gives a run
        // that took nothing.
        SieveJob job;
        job.Sources = {m_root / source + "/"};
        job.Destination = m_destination;
        test::RecordingRunView view;
        RunState state;
        return RunSieve(view, state, job).journalId;
    }

    std::unique_ptr<MainWindow> Open()
    {
        auto window = test::OpenMainWindow(m_settings.Path(), m_chooser, m_shell);
        // Waiting until the window is active comes before any test sends keys or looks for the
        // modal dialog.
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        return window;
    }

    // Runs act once on the first dialog of type Dialog shown modal, from within its exec().
    template <class Dialog> void WhenShown(std::function<void(Dialog&)> act)
    {
        // The click that opens a dialog blocks in its exec(). This timer, polling every 10 ms, is
        // what runs the test's actions inside the dialog's own event loop.
        auto* timer = new QTimer(&m_timers); // none outlives the test
        timer->setInterval(10);
        QObject::connect(timer, &QTimer::timeout, [timer, act] {
            auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr || !dialog->isVisible())
                return;
            // The timer is stopped and deleted before act runs. That lets act register its own
            // WhenShown and block in a nested dialog without this timer firing again.
            timer->stop();
            timer->deleteLater();
            act(*dialog);
        });
        timer->start();
    }

    static QString Row(const QTreeWidget& list, int row)
    {
        QStringList cells;
        for (int column = 0; column < list.columnCount(); ++column)
            cells << list.topLevelItem(row)->text(column);
        // Joining the cells with " | " lets assertions match several adjacent columns as one
        // substring.
        return cells.join(QStringLiteral(" | "));
    }

    test::TempDir m_root;
    test::TempDir m_settings;
    const std::string m_state = m_root / "state";
    // Points XDG_STATE_HOME at the state folder under the temporary root while the fixture lives.
    const test::ScopedEnvironment m_stateHome{"XDG_STATE_HOME", m_state.c_str()};
    const std::string m_destination = m_root / "Sorted/";
    test::ScriptedChooser m_chooser;
    test::RecordingShell m_shell;
    // Parent of every WhenShown timer, so a timer whose dialog never appeared is deleted with the
    // fixture.
    QObject m_timers;
};

TEST_F(PastRunsTest, ListsKeptRunsShowsTheirLogsAndTakesOneBackOnTheProgressPage)
{
    test::MakeDirectory(m_destination);
    // Taken before any run, so after the undo the destination must match this state exactly.
    const auto before = Manifest(m_destination);
    const std::string copied = Run("Inbox", {"apple.txt", "banana.txt"});
    const std::string empty = Run("Empty", {});
    ASSERT_FALSE(copied.empty());
    // Removing the empty run's log file from the journal folder makes the dialog report a log that
    // was not kept.
    ASSERT_EQ(::unlink((journal::JournalFolder() + "/" + journal::RunLogFileName(empty)).c_str()), 0);
    std::string keptLog;
    // The copy run's log as kept, to compare with what Show Log displays.
    ASSERT_TRUE(ReadKeptRunLog(copied, keptLog));

    // Answers Yes to each message box and records it, so the undo question can be checked
    // afterwards.
    test::MessageBoxAnswerer boxes(QMessageBox::Yes);
    auto window = Open();
    QString rows[2], logs[2];
    // Both values start true, so the EXPECT_FALSE below fails if the dialog was never reached.
    bool undoEnabled[2] = {true, true};
    WhenShown<PastRunsDialog>([&](PastRunsDialog& dialog) {
        QTreeWidget& list = *dialog.List();
        ASSERT_EQ(list.topLevelItemCount(), 2);
        for (int row : {0, 1}) {
            list.setCurrentItem(list.topLevelItem(row));
            rows[row] = Row(list, row);
            undoEnabled[row] = dialog.Undo()->isEnabled();
            // Each Show Log click opens a RunLogDialog modally, so this nested WhenShown reads and
            // closes it before mouseClick returns to the loop.
            WhenShown<RunLogDialog>([&logs, row](RunLogDialog& log) {
                logs[row] = log.Log()->toPlainText();
                log.reject();
            });
            QTest::mouseClick(dialog.ShowLog(), Qt::LeftButton);
        }
        // After the loop, row 1 (the copy run) is still selected, so Undo acts on it.
        QTest::mouseClick(dialog.Undo(), Qt::LeftButton); // the copy, Yes to the question
    });
    // This click returns only once the dialog's exec() ends, so the values captured above are set
    // by the next line.
    QTest::mouseClick(window->Sources()->PastRuns(), Qt::LeftButton);

    // Newest first; a run that took nothing cannot be undone, and its lost log is said to be.
    EXPECT_TRUE(rows[0].contains(QStringLiteral(" | Copy, smart | 0 | Took nothing | "))) << rows[0].toStdString();
    EXPECT_TRUE(rows[0].endsWith(QString::fromStdString(m_root / "Empty/ \u2192 " + m_destination)));
    EXPECT_FALSE(undoEnabled[0]);
    EXPECT_EQ(logs[0], QStringLiteral("The log of this run was not kept."));
    EXPECT_TRUE(rows[1].contains(QStringLiteral(" | Copy, smart | 2 | Not undone | "))) << rows[1].toStdString();
    EXPECT_TRUE(undoEnabled[1]);
    EXPECT_EQ(logs[1].toStdString(), keptLog);

    // The undo runs on the progress page with its own log, asked with No as the default.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->Title()->text() == QStringLiteral("Undo Complete!"); }, 60000));
    // Exactly one message box was shown, the undo question.
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0].defaultButton, QMessageBox::No);
    const QString log = window->Progress()->Log()->toPlainText();
    EXPECT_TRUE(log.startsWith(QStringLiteral("[")) && log.contains(QString::fromStdString("Undoing run " + copied)))
        << log.toStdString();
    EXPECT_EQ(window->Previous()->text(), QStringLiteral("&New Run"));
    // Both copied files are gone and the destination is as it was before the runs.
    EXPECT_EQ(Manifest(m_destination), before);

    // Back on the first page, the run is marked undone and cannot be undone again.
    QTest::qWait(500); // past the guard against a late "Stop"
    QTest::mouseClick(window->Previous(), Qt::LeftButton);
    ASSERT_EQ(window->Pages()->currentIndex(), 0);
    WhenShown<PastRunsDialog>([&](PastRunsDialog& dialog) {
        // Row 1 is still the copy run, since no run was added since the first dialog.
        dialog.List()->setCurrentItem(dialog.List()->topLevelItem(1));
        rows[1] = Row(*dialog.List(), 1);
        undoEnabled[1] = dialog.Undo()->isEnabled();
        dialog.reject();
    });
    QTest::mouseClick(window->Sources()->PastRuns(), Qt::LeftButton);
    EXPECT_TRUE(rows[1].contains(QStringLiteral(" | 2 | Undone | "))) << rows[1].toStdString();
    EXPECT_FALSE(undoEnabled[1]);
}

TEST_F(PastRunsTest, KeyboardAloneReachesEveryControlAndTheLog)
{
    test::MakeDirectory(m_destination);
    Run("Inbox", {"apple.txt", "avocado.txt"});
    Run("Outbox", {"banana.txt"});
    auto window = Open();
    // Each entry is the focused button's caption, or the widget's class name when the focus is not
    // on a button.
    std::vector<QString> focusPath; // the list, then each button by its caption
    QString shownLog;
    bool logHadFocus = false;
    std::set<QKeySequence> mnemonics;
    std::vector<QString> names;
    bool closed = false;
    WhenShown<PastRunsDialog>([&](PastRunsDialog& dialog) {
        const auto focused = [&dialog] {
            auto* button = qobject_cast<QPushButton*>(dialog.focusWidget());
            return button ? button->text() : QString::fromLatin1(dialog.focusWidget()->metaObject()->className());
        };
        focusPath.push_back(focused());
        // Runs are listed newest first, so Down moves from Outbox to the older Inbox run with two
        // files.
        QTest::keyClick(dialog.focusWidget(), Qt::Key_Down); // the older run
        WhenShown<RunLogDialog>([&](RunLogDialog& log) {
            shownLog = log.Log()->toPlainText();
            logHadFocus = log.focusWidget() == log.Log();
            QTest::keyClick(log.focusWidget(), Qt::Key_Escape);
        });
        // Return presses the default button, which opens the log dialog handled just above.
        QTest::keyClick(dialog.focusWidget(), Qt::Key_Return); // the default: Show Log
        // Three tabs from the list must walk Show Log, Undo... and Close in that order.
        for (int tab = 0; tab < 3; ++tab) {
            QTest::keyClick(dialog.focusWidget(), Qt::Key_Tab);
            focusPath.push_back(focused());
        }
        // The heading's mnemonic and each button's go into one set. Because insert reports false
        // on a duplicate, no two controls may share an Alt key, and a size of four means the
        // heading plus three buttons.
        mnemonics.insert(QKeySequence::mnemonic(dialog.Heading()->text()));
        for (QPushButton* button : dialog.findChildren<QPushButton*>())
            EXPECT_TRUE(mnemonics.insert(QKeySequence::mnemonic(button->text())).second)
                << button->text().toStdString();
        for (QWidget* control : std::initializer_list<QWidget*>{dialog.List(), dialog.ShowLog(), dialog.Undo()})
            names.push_back(QAccessible::queryAccessibleInterface(control)->text(QAccessible::Name));
        QTest::keyClick(dialog.focusWidget(), Qt::Key_Escape);
        closed = !dialog.isVisible();
    });
    // The dialog opens only after keyClick returns, so the test waits on closed instead of relying
    // on the key press to block.
    QTest::keyClick(window->windowHandle(), Qt::Key_U, Qt::AltModifier); // "Past R&uns...", clicked a moment later
    ASSERT_TRUE(QTest::qWaitFor([&] { return closed; }, 10000));

    EXPECT_FALSE(QApplication::activeModalWidget());
    EXPECT_EQ(window->Pages()->currentIndex(), 0);
    EXPECT_EQ(focusPath, (std::vector<QString>{QStringLiteral("QTreeWidget"), QStringLiteral("Show &Log"),
                                               QStringLiteral("&Undo..."), QStringLiteral("&Close")}));
    EXPECT_TRUE(logHadFocus);
    EXPECT_TRUE(shownLog.contains(QStringLiteral("Files processed: 2"))) << shownLog.toStdString();
    EXPECT_EQ(mnemonics.size(), 4u);
    EXPECT_EQ(names, (std::vector<QString>{QStringLiteral("Past runs"), QStringLiteral("Show Log"),
                                           QStringLiteral("Undo...")}));
}

TEST_F(PastRunsTest, AnEmptyJournalSaysSoAndOffersOnlyClose)
{
    auto window = Open();
    QString heading;
    // Starts true so the check fails if the dialog never appears.
    bool anyEnabled = true;
    WhenShown<PastRunsDialog>([&](PastRunsDialog& dialog) {
        heading = dialog.Heading()->text();
        anyEnabled = dialog.List()->isEnabled() || dialog.ShowLog()->isEnabled() || dialog.Undo()->isEnabled();
        QTest::keyClick(dialog.focusWidget(), Qt::Key_Escape); // the focus rests on Close
    });
    QTest::mouseClick(window->Sources()->PastRuns(), Qt::LeftButton);
    // No Run call comes before this test, so the journal is empty and the heading says so.
    EXPECT_EQ(heading, QStringLiteral("&No run is kept in the journal yet."));
    EXPECT_FALSE(anyEnabled);
    EXPECT_FALSE(QApplication::activeModalWidget());
}

} // namespace
} // namespace karvel
