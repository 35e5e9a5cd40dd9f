/*
 * Drives the wizard window end to end on the offscreen platform. Folders are dropped, chosen or
 * passed as arguments; options are clicked and typed; runs are started, stopped, undone and
 * finished. The effects are checked on disk, in the log, on the three bottom buttons and in the
 * saved Karvel2.ini. Each test gets fresh root and settings folders, a scripted folder chooser and
 * a recording shell, all handed to OpenMainWindow. MessageBoxAnswerer answers every message box
 * and records its title, icon, default button and text. Most tests follow MakeSource, Open,
 * ToOptionsPage, then Next as "Start", and wait on the title text while events run because a run
 * ends asynchronously. A few plain tests cover the progress page and the desktop folder chooser.
 */
#include "gui/wizard/MainWindow.h"

#include "WindowTestKit.h"
#include "core/system/TestPause.h"
#include "gui/about/AboutWindow.h"
#include "gui/controls/HyperLink.h"
#include "gui/controls/ProgressBarEx.h"
#include "gui/controls/SvgPicture.h"
#include "gui/system/DesktopServices.h"
#include "gui/wizard/CommandLineFolders.h"
#include "gui/wizard/OptionsPage.h"
#include "gui/wizard/ProgressPage.h"
#include "gui/wizard/SourcesPage.h"
#include "tests/support/CopyHold.h"
#include "tests/support/PhotoFixtures.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDir.h"
#include "tests/support/VersionTexts.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>
#include <QTextDocumentFragment>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace karvel {
namespace {

using test::DragAndDrop;
using test::FileList;
using test::MessageBoxAnswerer;

std::string ReadAll(const std::string& path)
{
    // Returns an empty string when the file does not exist yet, so Settings() can be searched
    // before the first save and simply finds nothing.
    return test::Exists(path) ? test::ReadFile(path) : std::string();
}

class MainWindowTest : public testing::Test
{
protected:
    // Each Open reads the same settings folder, so a second window in one test starts from what
    // the first one saved.
    std::unique_ptr<MainWindow> Open() { return test::OpenMainWindow(m_settings.Path(), m_chooser, m_shell); }

    // A source folder of files and one folder, and an empty destination.
    void MakeSource(const std::vector<std::string>& files = {"apple.txt", "Banana.txt", "7 wonders.txt", "_misc.txt"})
    {
        // The default names give one run every kind of bin the first walk checks. apple, Banana
        // and the Cherry folder go to letter bins, the leading digit goes to "#", and the
        // underscore goes to the catch-all. That makes four files plus Cherry, five top-level
        // items in all.
        test::MakeDirectory(m_source);
        for (const std::string& name : files)
            test::WriteFile(m_source + name, "content of " + name);
        test::MakeDirectory(m_source + "Cherry/");
        test::WriteFile(m_source + "Cherry/pit.txt", "pit");
        test::MakeDirectory(m_destination);
    }

    // Sources and destination dropped on the first page, then "Next".
    void ToOptionsPage(MainWindow& window)
    {
        // The drop names Inbox without a trailing slash, yet the list shows m_source with one, as
        // the first walk checks.
        ASSERT_TRUE(DragAndDrop(window.Sources()->SourceList()->viewport(), FileList({m_root / "Inbox"})));
        ASSERT_TRUE(DragAndDrop(window.Sources()->Destination(), FileList({m_root / "Sorted"})));
        QTest::mouseClick(window.Next(), Qt::LeftButton);
        // An ASSERT failure in this helper returns from the helper only, and the calling test goes
        // on.
        ASSERT_EQ(window.Pages()->currentIndex(), 1);
    }

    static bool WaitForTitle(MainWindow& window, const char* title)
    {
        // 60 seconds is the cap for the runs of 1500 files; qWaitFor keeps processing events while
        // it polls.
        return QTest::qWaitFor([&] { return window.Title()->text() == QLatin1String(title); }, 60000);
    }

    std::string Settings() const { return ReadAll(m_settings / "Karvel2.ini"); }

    test::TempDir m_root;
    test::TempDir m_settings;
    // These members use m_root, so they must stay declared after it: members are initialised in
    // declaration order.
    const std::string m_source = m_root / "Inbox/";
    const std::string m_destination = m_root / "Sorted/";
    test::ScriptedChooser m_chooser;
    test::RecordingShell m_shell;
};

TEST_F(MainWindowTest, WalkFromDroppedFoldersThroughClickedOptionsToACompletedRun)
{
    MakeSource();
    MessageBoxAnswerer boxes;
    auto window = Open();
    EXPECT_EQ(window->windowTitle().toStdString(), test::VersionCaption());
    EXPECT_EQ(window->Title()->text(), QStringLiteral("Welcome"));
    EXPECT_FALSE(window->Next()->isEnabled()); // no source yet
    EXPECT_FALSE(window->Previous()->isEnabled());
    // The window must open at exactly its minimum size, with nothing from the layout growing it.
    EXPECT_EQ(window->size(), window->minimumSize()); // opens at its designed size

    ToOptionsPage(*window);
    ASSERT_EQ(window->Sources()->SourceList()->count(), 1);
    EXPECT_EQ(window->Sources()->SourceList()->item(0)->text().toStdString(), m_source);
    EXPECT_EQ(window->Sources()->Destination()->text().toStdString(), m_destination);
    EXPECT_EQ(window->Title()->text(), QStringLiteral("Set Options"));
    EXPECT_EQ(window->Next()->text(), QStringLiteral("&Start"));

    OptionsPage& options = *window->Options();
    QTest::mouseClick(options.DirectoryCreation(0), Qt::LeftButton, {}, QPoint(6, 8));
    // Choosing the first directory option and then the first catch-all option is what enables the
    // catch-all name box.
    QTest::mouseClick(options.CatchAllOption(0), Qt::LeftButton, {}, QPoint(6, 8));
    ASSERT_TRUE(options.CatchAllName()->isEnabled());
    options.CatchAllName()->setFocus();
    options.CatchAllName()->selectAll();
    // Typing "Left/overs " gives "Leftovers": the slash and the trailing space are rejected key by
    // key.
    QTest::keyClicks(options.CatchAllName(), QStringLiteral("Left/overs "));
    EXPECT_EQ(options.CatchAllName()->text(), QStringLiteral("Leftovers")); // cleaned while typed

    QTest::mouseClick(window->Next(), Qt::LeftButton); // "Start"
    ASSERT_TRUE(WaitForTitle(*window, "Operation Complete!"));
    EXPECT_TRUE(boxes.seen.empty());

    // One bin per kind: "#" for "7 wonders", A, B and C by first letter, and "Leftovers" for
    // "_misc".
    EXPECT_EQ(test::ListNames(m_destination), (std::vector<std::string>{"#", "A", "B", "C", "Leftovers"}));
    EXPECT_EQ(test::ReadFile(m_destination + "A/apple.txt"), "content of apple.txt");
    EXPECT_EQ(test::ReadFile(m_destination + "#/7 wonders.txt"), "content of 7 wonders.txt");
    EXPECT_EQ(test::ReadFile(m_destination + "Leftovers/_misc.txt"), "content of _misc.txt");
    EXPECT_EQ(test::ReadFile(m_destination + "C/Cherry/pit.txt"), "pit");
    // Four files plus Cherry are still in the source.
    EXPECT_EQ(test::ListNames(m_source).size(), 5u); // copied, not moved

    const QString log = window->Progress()->Log()->toPlainText();
    const auto started = log.indexOf(QStringLiteral("Sieving process started."));
    const auto finished = log.indexOf(QStringLiteral("Sieving process finished."));
    EXPECT_GE(started, 0);
    EXPECT_GT(finished, started);
    EXPECT_TRUE(log.endsWith(QStringLiteral("Operation complete."))) << log.toStdString();
    const QScrollBar* scroll = window->Progress()->Log()->verticalScrollBar();
    EXPECT_EQ(scroll->value(), scroll->maximum()); // the newest line in view
    EXPECT_TRUE(window->Progress()->Log()->isReadOnly());
    EXPECT_GT(window->Progress()->Progress()->Max(), 0);
    EXPECT_EQ(window->Progress()->Progress()->Value(), window->Progress()->Progress()->Max());
    // "5 of 5" counts top-level items, so Cherry's pit.txt is not counted on its own.
    EXPECT_EQ(window->Progress()->FileProgress()->text(), QStringLiteral("5 of 5"));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr); // the busy pointer is gone
    EXPECT_EQ(window->Next()->text(), QStringLiteral("&Finish"));
    EXPECT_EQ(window->Cancel()->text(), QStringLiteral("&Undo"));
    EXPECT_TRUE(window->Cancel()->isEnabled());

    QTest::qWait(500); // a press of "Finish" right at the run's end is taken for a late "Stop"
    QTest::mouseClick(window->Next(), Qt::LeftButton); // "Finish"
    EXPECT_FALSE(window->isVisible());
    const std::string settings = Settings();
    // These are saved only when Finish is pressed.
    EXPECT_NE(settings.find("Destination Directory=" + m_destination), std::string::npos) << settings;
    EXPECT_NE(settings.find("Catch-All Directory=Leftovers"), std::string::npos) << settings;
    EXPECT_NE(settings.find("Directory 0=" + m_source), std::string::npos) << settings;
}

TEST_F(MainWindowTest, TakenDateBoxGoesWithTheDateOptionAndSortsPhotosByTheirOwnDate)
{
    MakeSource({"notes.txt"});
    test::MakePicture(m_source + "IMG_0001.jpg");
    // Only the photo carries a taken date, 2019-03-02. SetModifiedTime then puts all three items
    // at 2001-01-01. So with the mask "yyyy-mm", the photo goes to 2019-03 and notes.txt and
    // Cherry go to 2001-01.
    test::WriteTags(m_source + "IMG_0001.jpg", {"-DateTimeOriginal=2019:03:02 08:15:00"});
    for (const char* name : {"notes.txt", "IMG_0001.jpg", "Cherry"})
        test::SetModifiedTime(m_source + name, 2001, 1, 1);
    MessageBoxAnswerer boxes;
    auto window = Open();
    ToOptionsPage(*window);

    OptionsPage& options = *window->Options();
    QCheckBox* taken = options.DateTaken();
    EXPECT_EQ(taken->text(), QStringLiteral("Use the date a photo or video was &taken, where it has one"));
    EXPECT_FALSE(taken->isEnabled()); // like the mask, only with the date option
    EXPECT_FALSE(taken->isChecked());
    // In the date row's area: under the date option, inside its frame, above the next frame.
    const QRect box(taken->mapTo(window.get(), QPoint()), taken->size());
    const QRect option(options.DirectoryCreation(2)->mapTo(window.get(), QPoint()),
                       options.DirectoryCreation(2)->size());
    const QRect folders(options.ProcessFolders()->mapTo(window.get(), QPoint()), options.ProcessFolders()->size());
    // The box must lie below the date option's bottom edge and above the folders box, without
    // overlapping the option.
    EXPECT_GE(box.top(), option.bottom());
    EXPECT_LT(box.bottom(), folders.top());
    EXPECT_FALSE(box.intersects(option));

    QTest::mouseClick(options.DirectoryCreation(2), Qt::LeftButton, {}, QPoint(6, 8));
    EXPECT_TRUE(taken->isEnabled());
    EXPECT_TRUE(options.DateMask()->isEnabled());
    QTest::mouseClick(taken, Qt::LeftButton, {}, QPoint(6, 8));
    EXPECT_TRUE(taken->isChecked());
    options.DateMask()->setFocus();
    options.DateMask()->selectAll();
    // selectAll first, so the typed mask replaces the default instead of extending it.
    QTest::keyClicks(options.DateMask(), QStringLiteral("yyyy-mm"));

    QTest::mouseClick(window->Next(), Qt::LeftButton); // "Start"
    ASSERT_TRUE(WaitForTitle(*window, "Operation Complete!"));
    EXPECT_TRUE(boxes.seen.empty());
    EXPECT_EQ(test::ListNames(m_destination), (std::vector<std::string>{"2001-01", "2019-03"}));
    EXPECT_TRUE(test::Exists(m_destination + "2019-03/IMG_0001.jpg"));
    EXPECT_TRUE(test::Exists(m_destination + "2001-01/notes.txt"));
    EXPECT_TRUE(test::Exists(m_destination + "2001-01/Cherry/pit.txt")); // folders by their own date

    QTest::qWait(500); // a press of "Finish" right at the run's end is taken for a late "Stop"
    QTest::mouseClick(window->Next(), Qt::LeftButton); // "Finish"
    // The setting is written only by Finish, and the window opened next reads it back.
    EXPECT_NE(Settings().find("Date Taken=1"), std::string::npos) << Settings();
    // The next start shows the box ticked and enabled with the date option.
    auto again = Open();
    EXPECT_TRUE(again->Options()->DateTaken()->isChecked());
    EXPECT_TRUE(again->Options()->DateTaken()->isEnabled());
}

// The name clash, the video clock and the undated bin: enabled with what they depend on, and
// kept in the settings as chosen.
TEST_F(MainWindowTest, ClashClockAndUndatedBinFollowTheirBoxesIntoTheSettings)
{
    MakeSource({"notes.txt"});
    MessageBoxAnswerer boxes;
    auto window = Open();
    ToOptionsPage(*window);
    OptionsPage& options = *window->Options();
    // Each control waits on the one before it. The date option enables the taken-date box. The
    // taken-date box enables the video clock and the undated bin. The undated bin enables its name
    // box.
    EXPECT_FALSE(options.VideoClock(1)->isEnabled());
    EXPECT_FALSE(options.UndatedBin()->isEnabled());
    QTest::mouseClick(options.DirectoryCreation(2), Qt::LeftButton, {}, QPoint(6, 8));
    EXPECT_FALSE(options.VideoClock(1)->isEnabled()); // the taken-date box is still clear
    QTest::mouseClick(options.DateTaken(), Qt::LeftButton, {}, QPoint(6, 8));
    ASSERT_TRUE(options.VideoClock(1)->isEnabled());
    EXPECT_FALSE(options.UndatedBinName()->isEnabled());
    QTest::mouseClick(options.VideoClock(1), Qt::LeftButton, {}, QPoint(6, 8));
    QTest::mouseClick(options.UndatedBin(), Qt::LeftButton, {}, QPoint(6, 8));
    ASSERT_TRUE(options.UndatedBinName()->isEnabled());
    options.UndatedBinName()->setFocus();
    options.UndatedBinName()->selectAll();
    // The question mark is dropped as it is typed, the same way the catch-all name is cleaned.
    QTest::keyClicks(options.UndatedBinName(), QStringLiteral("No-date?"));
    EXPECT_EQ(options.UndatedBinName()->text(), QStringLiteral("No-date")); // cleaned while typed
    QTest::mouseClick(options.NameClash(1), Qt::LeftButton, {}, QPoint(6, 8));

    // Cancel on the options page saves the settings; they are read straight afterwards.
    QTest::mouseClick(window->Cancel(), Qt::LeftButton);
    const std::string settings = Settings();
    // Each key includes its newline, so "Name Clash=1" cannot match a longer value.
    for (const char* line : {"Name Clash=1\n", "Video Clock=1\n", "Undated Bin=No-date\n"})
        EXPECT_NE(settings.find(line), std::string::npos) << line << settings;
    auto again = Open();
    EXPECT_TRUE(again->Options()->NameClash(1)->isChecked());
    EXPECT_TRUE(again->Options()->VideoClock(1)->isChecked());
    EXPECT_TRUE(again->Options()->UndatedBin()->isChecked());
    EXPECT_EQ(again->Options()->UndatedBinName()->text(), QStringLiteral("No-date"));
}

void MakeManyFiles(const std::string& directory, int count)
{
    test::MakeDirectory(directory);
    // Each file is 16 KiB, and all names start with "file", so every one lands in the F bin. 1500
    // of them keep a run going long enough to stop it partway.
    const std::string content(16 * 1024, 'x');
    for (int i = 0; i < count; ++i)
        test::WriteFile(directory + "file" + std::to_string(i) + ".dat", content);
}

TEST_F(MainWindowTest, StopDuringARunEndsItAborted)
{
    MakeManyFiles(m_source, 1500);
    test::MakeDirectory(m_destination);
    MessageBoxAnswerer boxes;
    auto window = Open();
    ToOptionsPage(*window);
    QTest::mouseClick(window->Next(), Qt::LeftButton); // "Start"
    ASSERT_EQ(window->Next()->text(), QStringLiteral("&Stop"));
    // Cancel is disabled while a run goes on; Stop is the only way out on this page.
    EXPECT_FALSE(window->Cancel()->isEnabled());
    QTest::mouseClick(window->Next(), Qt::LeftButton); // "Stop", answered at once by the window's own thread
    ASSERT_TRUE(WaitForTitle(*window, "Operation Aborted"));
    EXPECT_FALSE(window->RunInProgress());
    const auto copied = test::ListNames(m_destination + "F/").size();
    // Fewer than 1500 in F proves the stop cut the run short.
    EXPECT_LT(copied, 1500u);
    EXPECT_EQ(window->Next()->text(), QStringLiteral("&Finish"));
    EXPECT_TRUE(window->Next()->isEnabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(MainWindowTest, UndoOnTheLastPageTakesTheRunBackOnTheWorker)
{
    MakeSource();
    // Yes answers both the move question and the undo question later, so two boxes are expected.
    MessageBoxAnswerer boxes(QMessageBox::Yes);
    auto window = Open();
    ToOptionsPage(*window);
    QTest::mouseClick(window->Options()->Mode(static_cast<int>(TransferMode::Move)), Qt::LeftButton, {}, QPoint(6, 8));
    QTest::mouseClick(window->Next(), Qt::LeftButton); // "Start", and Yes to the move's question
    ASSERT_TRUE(WaitForTitle(*window, "Operation Complete!"));
    // Move mode empties the source, which makes the undo visible.
    EXPECT_TRUE(test::ListNames(m_source).empty());

    QTest::mouseClick(window->Cancel(), Qt::LeftButton); // "Undo", and Yes to its question
    ASSERT_TRUE(WaitForTitle(*window, "Undo Complete!"));
    ASSERT_EQ(boxes.seen.size(), 2u);
    EXPECT_EQ(boxes.seen[1].title, QStringLiteral("Undo Run"));
    EXPECT_EQ(boxes.seen[1].icon, QMessageBox::Question);
    EXPECT_EQ(window->Body()->text(), QStringLiteral("5 items were put back."));
    EXPECT_EQ(test::ListNames(m_source).size(), 5u);
    EXPECT_EQ(test::ReadFile(m_source + "apple.txt"), "content of apple.txt");
    EXPECT_EQ(test::ReadFile(m_source + "Cherry/pit.txt"), "pit");
    // Undo removes the bin folders the run created as well as the items.
    EXPECT_TRUE(test::ListNames(m_destination).empty()); // the bins the run made are gone
    EXPECT_FALSE(window->Cancel()->isEnabled());
    EXPECT_EQ(window->Next()->text(), QStringLiteral("&Finish"));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    const QString log = window->Progress()->Log()->toPlainText();
    // The undo's log follows the run's, from a line of its own.
    EXPECT_TRUE(log.contains(QStringLiteral("Operation complete.\n\n[")) &&
                log.contains(QStringLiteral("] Undoing run ")))
        << log.toStdString();
}

TEST_F(MainWindowTest, EnterOnTheMoveOrTheUndoQuestionAnswersNo)
{
    MakeSource();
    auto window = Open();
    ToOptionsPage(*window);
    QTest::mouseClick(window->Options()->Mode(static_cast<int>(TransferMode::Move)), Qt::LeftButton, {}, QPoint(6, 8));
    {
        // Answering with NoButton is how these tests press Enter, so the default button decides.
        // It must be No: the page stays, and all five source items remain.
        MessageBoxAnswerer enter(QMessageBox::NoButton);
        QTest::mouseClick(window->Next(), Qt::LeftButton); // "Start", Enter on the move's question
        ASSERT_EQ(enter.seen.size(), 1u);
        EXPECT_EQ(enter.seen[0].defaultButton, QMessageBox::No);
        EXPECT_EQ(window->Pages()->currentIndex(), 1);
        EXPECT_EQ(test::ListNames(m_source).size(), 5u);
    }
    {
        // Each answerer lives only in its block, so the next question goes to the next answerer.
        MessageBoxAnswerer yes(QMessageBox::Yes);
        QTest::mouseClick(window->Next(), Qt::LeftButton);
        ASSERT_TRUE(WaitForTitle(*window, "Operation Complete!"));
    }
    MessageBoxAnswerer enter(QMessageBox::NoButton);
    QTest::mouseClick(window->Cancel(), Qt::LeftButton); // "Undo", Enter on its question
    ASSERT_EQ(enter.seen.size(), 1u);
    EXPECT_EQ(enter.seen[0].defaultButton, QMessageBox::No);
    // Undo is refused, so the body never reports items put back.
    EXPECT_EQ(window->Body()->text().toStdString().find("put back"), std::string::npos);
    EXPECT_TRUE(test::ListNames(m_source).empty()); // the move stands
}

// "New Run" on the last page: the first page as it was set, and a second run with a fresh log.
TEST_F(MainWindowTest, NewRunShowsTheFirstPageAgainAndTheNextRunHasItsOwnLog)
{
    MakeSource();
    MessageBoxAnswerer boxes;
    auto window = Open();
    ToOptionsPage(*window);
    QTest::mouseClick(window->Next(), Qt::LeftButton); // "Start"
    ASSERT_TRUE(WaitForTitle(*window, "Operation Complete!"));
    ASSERT_EQ(window->Previous()->text(), QStringLiteral("&New Run"));
    QTest::qWait(500); // past the guard against a late "Stop"
    QTest::mouseClick(window->Previous(), Qt::LeftButton);
    EXPECT_EQ(window->Pages()->currentIndex(), 0);
    // New Run keeps the sources and the destination as they were set.
    EXPECT_EQ(window->Sources()->SourceList()->count(), 1);
    EXPECT_EQ(window->Sources()->Destination()->text().toStdString(), m_destination);
    EXPECT_EQ(window->Cancel()->text(), QStringLiteral("&Cancel"));

    // An item added between runs: the second run picks it up into a D bin.
    test::WriteFile(m_source + "damson.txt", "damson");
    QTest::mouseClick(window->Next(), Qt::LeftButton);
    QTest::mouseClick(window->Next(), Qt::LeftButton); // "Start"
    ASSERT_TRUE(WaitForTitle(*window, "Operation Complete!"));
    EXPECT_EQ(test::ReadFile(m_destination + "D/damson.txt"), "damson");
    const QString log = window->Progress()->Log()->toPlainText();
    // Exactly one "Operation complete." line shows that the log was cleared for the second run.
    EXPECT_EQ(log.count(QStringLiteral("Operation complete.")), 1) << log.toStdString();
    QTest::qWait(500);
    QTest::mouseClick(window->Next(), Qt::LeftButton); // "Finish" still ends the program
    EXPECT_FALSE(window->isVisible());
}

// A run that can keep no journal asks first, with No as its default; No starts nothing, Yes
// runs without a second warning and offers no Undo.
TEST_F(MainWindowTest, ARunThatCannotKeepAJournalAsksBeforeItStarts)
{
    MakeSource();
    // XDG_STATE_HOME points at a plain file, so no journal folder can be created under it.
    const std::string blocker = m_root / "state-is-a-file";
    test::WriteFile(blocker, "not a folder");
    const test::ScopedEnvironment state("XDG_STATE_HOME", blocker.c_str());
    // No first: it leaves the source and the destination as they were for Yes.
    for (const QMessageBox::StandardButton answer : {QMessageBox::No, QMessageBox::Yes}) {
        // No runs first so that Yes then starts from an untouched source and an empty destination.
        SCOPED_TRACE(answer == QMessageBox::Yes ? "Yes" : "No");
        MessageBoxAnswerer boxes(answer);
        auto window = Open();
        ToOptionsPage(*window);
        QTest::mouseClick(window->Next(), Qt::LeftButton); // "Start"
        ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.seen.empty(); }));
        EXPECT_EQ(boxes.seen[0].title, QStringLiteral("No Run Journal"));
        EXPECT_EQ(boxes.seen[0].defaultButton, QMessageBox::No);
        EXPECT_TRUE(boxes.seen[0].text.contains(QString::fromStdString(blocker))) << boxes.seen[0].text.toStdString();
        if (answer == QMessageBox::No) {
            // A short wait to let any run that wrongly started make files in the destination.
            QTest::qWait(100);
            EXPECT_EQ(window->Pages()->currentIndex(), 1);
            EXPECT_TRUE(test::ListNames(m_destination).empty());
            continue;
        }
        ASSERT_TRUE(WaitForTitle(*window, "Operation Complete!"));
        EXPECT_EQ(boxes.seen.size(), 1u); // the run's own warning is only in the log
        EXPECT_NE(window->Progress()->Log()->toPlainText().indexOf(QStringLiteral("cannot be undone")), -1);
        EXPECT_EQ(test::ReadFile(m_destination + "A/apple.txt"), "content of apple.txt");
        EXPECT_EQ(window->Cancel()->text(), QStringLiteral("&Undo"));
        // Undo is shown but disabled, because the run kept no journal.
        EXPECT_FALSE(window->Cancel()->isEnabled());
    }
}

TEST_F(MainWindowTest, StopInTheMiddleOfALargeFileAbandonsIt)
{
    if (!TestHooksBuilt())
        GTEST_SKIP() << "needs the test build's holds";
    // From /dev/shm to the disk: a copy the kernel cannot clone, of real data (holes would be
    // copied as holes, at once), held after its first chunk until the stop, however fast the disk.
    const test::CopyHeldAfterFirstChunk hold;
    // The source is on /dev/shm and the destination on the disk, as the comment above explains.
    test::TempDir shm("/dev/shm");
    const std::string big = shm / "big.bin";
    // 32 << 20 bytes is 32 MiB, all the letter 'k', so there are no holes.
    const std::string data(std::size_t{32} << 20, 'k');
    test::WriteFile(big, data);
    test::MakeDirectory(m_destination);
    MessageBoxAnswerer boxes;
    auto window = Open();
    ASSERT_TRUE(DragAndDrop(window->Sources()->SourceList()->viewport(), FileList({shm.Path()})));
    ASSERT_TRUE(DragAndDrop(window->Sources()->Destination(), FileList({m_destination})));
    QTest::mouseClick(window->Next(), Qt::LeftButton);
    QTest::mouseClick(window->Next(), Qt::LeftButton); // "Start"

    // The bar and "Processed" move with the bytes of the one item.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->Progress()->Progress()->Value() > 0; }, 60000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->Progress()->Processed()->text() != QStringLiteral("0 KB"); }));
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::BusyCursor); // busy, yet usable
    QTest::mouseClick(window->Next(), Qt::LeftButton);                  // "Stop"
    // Stop shows "Stopping…" at once, before the run has actually ended.
    EXPECT_TRUE(window->Body()->text().startsWith(QStringLiteral("Stopping")));

    ASSERT_TRUE(WaitForTitle(*window, "Operation Aborted"));
    EXPECT_TRUE(window->Progress()->Log()->toPlainText().contains(
        QStringLiteral("] Stopped during big.bin: it stays whole in its source.\n")));
    // Neither the partial file nor a temporary file is left in the destination.
    EXPECT_TRUE(test::ListNames(m_destination).empty()); // no partial file, no temporary
    EXPECT_EQ(test::ReadFile(big), data);
}

TEST_F(MainWindowTest, SavedSourcesFillTheListsWidthAfterAFreshStart)
{
    const std::string shortPath = m_root / "In/";
    const std::string longPath = m_root / "a-rather-long-folder-name/with-a-deeper-folder-below/and-one-more/";
    test::MakeDirectory(shortPath);
    test::MakeDirectory(m_root / "a-rather-long-folder-name/");
    test::MakeDirectory(m_root / "a-rather-long-folder-name/with-a-deeper-folder-below/");
    test::MakeDirectory(longPath);
    {
        auto first = Open();
        // Added through the controller directly; closing the window then saves both entries.
        for (std::string path : {shortPath, longPath})
            first->Controller().AddSourceDirectory(path);
        first->close(); // saves the list
    }
    auto window = Open();
    // A short wait so the fresh list lays out its rows before they are measured.
    QTest::qWait(50);
    const QListWidget* list = window->Sources()->SourceList();
    ASSERT_EQ(list->count(), 2);
    const int available = list->viewport()->width();
    for (int i = 0; i < list->count(); ++i) {
        const QListWidgetItem* item = list->item(i);
        SCOPED_TRACE(item->text().toStdString());
        // Every row spans the whole viewport width, whatever the length of its path.
        EXPECT_EQ(list->visualItemRect(item).width(), available);
    }
    // The short path has room to spare and shows whole.
    EXPECT_LT(list->fontMetrics().horizontalAdvance(list->item(0)->text()) + 8, available);
}

// A reader who scrolled up keeps the lines being read; at the end, the log follows again.
TEST(ProgressPageLog, FollowsItsEndOnlyWhileShownToItsEnd)
{
    // A page with no parent, shown on its own; a window would be hidden by the offscreen platform
    // otherwise.
    ProgressPage page(nullptr);
    page.show();
    QScrollBar* bar = page.Log()->verticalScrollBar();
    const auto append = [&](int lines) {
        for (int i = 0; i < lines; ++i)
            page.AppendLog(QStringLiteral("[12:00:00] line %1\n").arg(i));
    };
    // 200 lines are enough to give the log a scroll range, so there is a maximum above zero.
    append(200);
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
    bar->setValue(10);
    append(50);
    // Scrolled up to 10, the view stays at 10 while 50 more lines arrive.
    EXPECT_EQ(bar->value(), 10);
    bar->setValue(bar->maximum());
    append(50);
    // Back at the end, the view follows new lines again.
    EXPECT_EQ(bar->value(), bar->maximum());
}

TEST(ProgressPageLabels, ANameWithControlCharactersShowsEscapedOnOneLine)
{
    ProgressPage page(nullptr);
    StatisticsLabels labels;
    // The name holds a newline and an escape character. The tooltip shows them as backslash
    // escapes on one line, and the printable characters stay as they are.
    labels.CurrentFile = "two\nlines\x1b[2J";
    page.ApplyStatistics(labels);
    EXPECT_EQ(page.CurrentFile()->toolTip(), QStringLiteral("two\\nlines\\x1B[2J"));
}

TEST(DesktopChooser, WithoutAStartFolderItOpensInTheHomeFolder)
{
    QWidget owner;
    DesktopFolderChooser chooser(&owner);
    QString shown;
    // BrowseForFolder blocks in a modal dialog, so a timer polling every 20 ms finds the dialog,
    // records its folder and rejects it.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible()) {
                shown = dialog->directory().absolutePath();
                dialog->reject();
            }
        }
    });
    poll.start(20);
    // Rejecting the dialog makes BrowseForFolder return an empty path.
    EXPECT_EQ(chooser.BrowseForFolder("", "Select a directory to add to the work list.."), "");
    EXPECT_EQ(shown, QDir::homePath());
    // The home folder must differ from the working directory for this check to mean anything.
    EXPECT_NE(shown, QDir::currentPath());
}

TEST_F(MainWindowTest, ClosingDuringARunStopsItThenSavesAndCloses)
{
    MakeManyFiles(m_source, 1500);
    test::MakeDirectory(m_destination);
    MessageBoxAnswerer boxes;
    auto window = Open();
    ToOptionsPage(*window);
    QTest::mouseClick(window->Next(), Qt::LeftButton);
    // Closing during a run does not hide the window at once: the run is stopped first, then the
    // settings are saved and the window closes.
    window->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->isVisible(); }, 60000));
    EXPECT_EQ(window->Title()->text(), QStringLiteral("Operation Aborted"));
    EXPECT_LT(test::ListNames(m_destination + "F/").size(), 1500u);
    EXPECT_NE(Settings().find("Destination Directory=" + m_destination), std::string::npos);
}

TEST_F(MainWindowTest, RefusedStartsAskOrWarnAndStayOnTheOptionsPage)
{
    MakeSource();
    auto window = Open();
    ToOptionsPage(*window);
    OptionsPage& options = *window->Options();
    // Each refusal must leave the page, the Start caption, the state's Tag of "1" and the empty
    // destination as they were.
    const auto stillOnOptions = [&] {
        EXPECT_EQ(window->Pages()->currentIndex(), 1);
        EXPECT_EQ(window->Next()->text(), QStringLiteral("&Start"));
        EXPECT_EQ(window->Controller().State().Tag, "1");
        EXPECT_TRUE(test::ListNames(m_destination).empty());
    };
    {
        MessageBoxAnswerer boxes(QMessageBox::Ok);
        QTest::mouseClick(options.ProcessFolders(), Qt::LeftButton, {}, QPoint(6, 8));
        // Both process boxes are now clear, so there is nothing to process and an information box
        // appears. Files is ticked again at the end of the block.
        QTest::mouseClick(options.ProcessFiles(), Qt::LeftButton, {}, QPoint(6, 8));
        QTest::mouseClick(window->Next(), Qt::LeftButton);
        ASSERT_EQ(boxes.seen.size(), 1u);
        EXPECT_EQ(boxes.seen[0].title, QStringLiteral("No Items to Process"));
        EXPECT_EQ(boxes.seen[0].icon, QMessageBox::Information);
        stillOnOptions();
        QTest::mouseClick(options.ProcessFiles(), Qt::LeftButton, {}, QPoint(6, 8));
    }
    {
        MessageBoxAnswerer boxes(QMessageBox::No);
        // The mode stays Move for the third block.
        QTest::mouseClick(options.Mode(1), Qt::LeftButton, {}, QPoint(6, 8));
        QTest::mouseClick(window->Next(), Qt::LeftButton);
        ASSERT_EQ(boxes.seen.size(), 1u);
        EXPECT_EQ(boxes.seen[0].title, QStringLiteral("Process Mode: Move"));
        EXPECT_EQ(boxes.seen[0].icon, QMessageBox::Question);
        EXPECT_TRUE(
            boxes.seen[0].text.startsWith(QStringLiteral("You have selected MOVE FILES as the copy mode. All\nof")));
        stillOnOptions();
    }
    {
        MessageBoxAnswerer boxes(QMessageBox::Yes);
        QTest::mouseClick(options.DirectoryCreation(2), Qt::LeftButton, {}, QPoint(6, 8));
        EXPECT_TRUE(options.DateMask()->isEnabled());
        EXPECT_FALSE(options.CatchAllOption(0)->isEnabled());
        options.DateMask()->setFocus();
        options.DateMask()->selectAll();
        // A mask of only separators is refused. The mask question is answered Yes, which restores
        // "dd-mm-yyyy" but still does not start the run.
        QTest::keyClicks(options.DateMask(), QStringLiteral("//:"));
        QTest::mouseClick(window->Next(), Qt::LeftButton);
        // The mask is checked before the move question, and refusing it ends the start there.
        ASSERT_EQ(boxes.seen.size(), 1u); // only the mask question, not the move question
        EXPECT_EQ(boxes.seen[0].title, QStringLiteral("No DateTime Formatting"));
        EXPECT_EQ(options.DateMask()->text(), QStringLiteral("dd-mm-yyyy"));
        stillOnOptions();
    }
}

TEST_F(MainWindowTest, LeavingTheFirstPageWithoutDestinationWarnsAndFocusesTheBox)
{
    MakeSource();
    MessageBoxAnswerer boxes;
    auto window = Open();
    ASSERT_TRUE(DragAndDrop(window->Sources()->SourceList()->viewport(), FileList({m_source})));
    // Return reaches Next as the default button.
    QTest::keyClick(window.get(), Qt::Key_Return); // Enter presses "Next"
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0].title, QStringLiteral("No Destination Specified"));
    EXPECT_EQ(boxes.seen[0].text, QStringLiteral("You need to specify a Destination directory for\nthe processed items "
                                                 "to be placed into."));
    EXPECT_EQ(window->Pages()->currentIndex(), 0);
    // After the warning, the focus moves to the empty destination box.
    EXPECT_EQ(window->focusWidget(), window->Sources()->Destination());
}

TEST_F(MainWindowTest, DropsTakeFoldersWarnForFilesAndIgnoreText)
{
    MakeSource();
    MessageBoxAnswerer boxes;
    auto window = Open();
    QWidget* list = window->Sources()->SourceList()->viewport();

    auto* text = new QMimeData;
    text->setText(QString::fromStdString(m_source));
    // Plain text is accepted as a drag but adds nothing and raises no box.
    EXPECT_TRUE(DragAndDrop(list, text)); // the copy effect shows whatever is dragged
    EXPECT_EQ(window->Sources()->SourceList()->count(), 0);
    EXPECT_TRUE(boxes.seen.empty());

    EXPECT_TRUE(DragAndDrop(list, FileList({m_source + "apple.txt", m_source + "Cherry", m_source + "Banana.txt"})));
    ASSERT_EQ(window->Sources()->SourceList()->count(), 1);
    EXPECT_EQ(window->Sources()->SourceList()->item(0)->text().toStdString(), m_source + "Cherry/");
    // One warning per dropped file, so two here. Only the folder joins the list, with a trailing
    // slash.
    ASSERT_EQ(boxes.seen.size(), 2u);
    EXPECT_EQ(boxes.seen[0].text, QStringLiteral("Only directories are supported."));
    EXPECT_EQ(boxes.seen[0].title, QStringLiteral("Karvel2"));
    EXPECT_EQ(boxes.seen[0].icon, QMessageBox::Warning);
    EXPECT_NE(Settings().find("Directory 0=" + m_source + "Cherry/"), std::string::npos); // saved after the drop

    EXPECT_TRUE(DragAndDrop(window->Sources()->Destination(), FileList({m_source + "apple.txt"})));
    ASSERT_EQ(boxes.seen.size(), 3u);
    // A file dropped on the destination is refused with its own box, and the box stays empty.
    EXPECT_EQ(boxes.seen[2].title, QStringLiteral("Not Directory"));
    EXPECT_TRUE(window->Sources()->Destination()->text().isEmpty());
}

TEST_F(MainWindowTest, FoldersOnTheCommandLineJoinTheListAsADropDoes)
{
    MakeSource();
    MessageBoxAnswerer boxes;
    auto window = Open();
    const QString startDirectory = QDir::currentPath();
    // The relative argument is resolved against the working directory, so it is set to the root
    // first and restored after the call.
    ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(m_root.Path())));
    const QStringList arguments = {
        QStringLiteral("Inbox"),                               // relative to the current directory
        QString::fromStdString(m_source + "Cherry"),           // absolute
        QString::fromStdString(m_source + "apple.txt"),        // a file: the dropped-file warning
        QString::fromStdString(m_root / "missing"),            // neither: left out quietly
        QStringLiteral("Sorted/../Inbox/"),                    // already in the list
        QString::fromStdString("file://" + m_root / "Sorted"), // a launcher's URL
    };
    window->Controller().lvwSource_OLEDragDrop(DroppedDataFromArguments(arguments));
    QDir::setCurrent(startDirectory);

    const QListWidget* list = window->Sources()->SourceList();
    // Six arguments give three entries. The missing path is dropped quietly. "Sorted/../Inbox/"
    // resolves to Inbox, which is already listed, so it is skipped. The file URL becomes the
    // Sorted folder.
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->item(0)->text().toStdString(), m_source);
    EXPECT_EQ(list->item(1)->text().toStdString(), m_source + "Cherry/");
    EXPECT_EQ(list->item(2)->text().toStdString(), m_destination);
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0].text, QStringLiteral("Only directories are supported."));
    EXPECT_NE(Settings().find("Directory 2=" + m_destination), std::string::npos); // saved as after a drop
    EXPECT_TRUE(window->Next()->isEnabled());

    // With no arguments, HasFileList is false, so nothing is dropped and nothing is saved.
    EXPECT_FALSE(DroppedDataFromArguments({}).HasFileList); // no arguments: no drop, no save
}

TEST_F(MainWindowTest, ChooserListMenuAndDoubleClickReachTheController)
{
    MakeSource();
    MessageBoxAnswerer boxes;
    auto window = Open();
    SourcesPage& page = *window->Sources();
    // Answers are taken in order: first the Inbox folder, then an empty path, which the window
    // treats as cancel.
    m_chooser.answers = {m_root / "Inbox", ""};
    QTest::mouseClick(page.AddDirectory(), Qt::LeftButton);
    ASSERT_EQ(page.SourceList()->count(), 1);
    EXPECT_EQ(m_chooser.starts[0], "");
    EXPECT_EQ(m_chooser.titles[0], "Select a directory to add to the work list..");
    EXPECT_NE(Settings().find("Directory 0=" + m_source), std::string::npos);
    QTest::mouseClick(page.AddDirectory(), Qt::LeftButton); // cancelled
    // The second browse starts at the last entry in the list instead of an empty start.
    EXPECT_EQ(m_chooser.starts[1], m_source);               // opens at the last entry
    EXPECT_EQ(page.SourceList()->count(), 1);

    QCoreApplication::processEvents(); // the list lays its entries out
    const QRect entry = page.SourceList()->visualItemRect(page.SourceList()->item(0));
    // A double click as the platform delivers it: a click, then the double-click event.
    QTest::mouseClick(page.SourceList()->viewport(), Qt::LeftButton, {}, entry.center());
    // The double click asks the shell to open the entry's folder.
    QTest::mouseDClick(page.SourceList()->viewport(), Qt::LeftButton, {}, entry.center());
    EXPECT_EQ(m_shell.opened, std::vector<std::string>{m_source});

    QTest::mouseClick(page.SourceList()->viewport(), Qt::RightButton, {}, entry.center());
    ASSERT_TRUE(page.SourceMenu()->isVisible());
    const QList<QAction*> entries = page.SourceMenu()->actions();
    ASSERT_EQ(entries.size(), 4);
    EXPECT_EQ(entries[0]->text(), QStringLiteral("View Directory"));
    EXPECT_TRUE(entries[0]->isEnabled());
    EXPECT_TRUE(entries[1]->isSeparator());
    page.SourceMenu()->close();

    page.SourceList()->item(0)->setSelected(true);
    // With the list emptied, View, Remove Selected and Next are all disabled.
    entries[2]->trigger(); // "Remove Directory"
    EXPECT_EQ(page.SourceList()->count(), 0);
    EXPECT_FALSE(page.RemoveSelected()->isEnabled());
    EXPECT_FALSE(entries[0]->isEnabled());
    EXPECT_FALSE(window->Next()->isEnabled());
}

TEST_F(MainWindowTest, MakerLinkShowsTheAboutWindowModally)
{
    auto window = Open();
    bool shownModal = false;
    // The about window's modal loop runs inside mouseClick. This timer fires within that loop to
    // check the window's parent and close it. If no modal window is shown, it fires after the
    // click and shownModal stays false.
    QTimer::singleShot(50, [&] {
        auto* about = qobject_cast<AboutWindow*>(QApplication::activeModalWidget());
        shownModal = about != nullptr && about->parentWidget() == window.get();
        if (about != nullptr)
            about->close();
    });
    QTest::mouseClick(window->MakerLink()->Label(), Qt::LeftButton);
    EXPECT_TRUE(shownModal);
    EXPECT_TRUE(window->isVisible());
}

TEST_F(MainWindowTest, HelpPictureShowsTheFormattingCodes)
{
    MessageBoxAnswerer boxes;
    auto window = Open();
    QTest::mouseClick(window->Options()->DateMaskHelp(), Qt::LeftButton);
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0].title, QStringLiteral("Formatting Codes"));
    // The box's text is HTML, so it is converted to plain text before searching.
    const QString shown = QTextDocumentFragment::fromHtml(boxes.seen[0].text).toPlainText();
    EXPECT_TRUE(shown.contains(QStringLiteral("- Hour without leading zero (eg. 5am = 5)")));
    EXPECT_TRUE(shown.contains(QStringLiteral("into the formatting textbox:     \\ / : * ? \" < > | ")))
        << shown.toStdString();
    // No carriage returns may be left in the shown text.
    EXPECT_FALSE(shown.contains(QLatin1Char('\r')));
}

} // namespace
} // namespace karvel
