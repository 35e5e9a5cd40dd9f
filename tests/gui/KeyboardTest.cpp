// The window from the keyboard alone: Tab and the arrow keys reach and work every control.

#include "WindowTestKit.h"
#include "gui/controls/Frame.h"
#include "gui/controls/SvgPicture.h"
#include "gui/wizard/MainWindow.h"
#include "gui/wizard/OptionsPage.h"
#include "gui/wizard/SourcesPage.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDir.h"

#include <QAccessible>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <vector>

namespace karvel {
namespace {

class KeyboardTest : public testing::Test
{
protected:
    std::unique_ptr<MainWindow> Open(test::RecordingUserServices* services = nullptr)
    {
        auto window = test::OpenMainWindow(m_settings.Path(), m_chooser, m_shell, services);
        window->activateWindow(); // the arrow keys move among options of the active window only
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        return window;
    }

    // A source and a destination dropped on the first page, then "Next".
    void ToOptionsPage(MainWindow& window)
    {
        test::MakeDirectory(m_root / "Inbox");
        test::WriteFile(m_root / "Inbox/apple.txt", "apple");
        test::MakeDirectory(m_root / "Sorted");
        ASSERT_TRUE(test::DragAndDrop(window.Sources()->SourceList()->viewport(), test::FileList({m_root / "Inbox"})));
        ASSERT_TRUE(test::DragAndDrop(window.Sources()->Destination(), test::FileList({m_root / "Sorted"})));
        QTest::mouseClick(window.Next(), Qt::LeftButton);
        ASSERT_EQ(window.Pages()->currentIndex(), 1);
    }

    // Alt and a mnemonic's letter, through the platform as a keyboard sends it.
    static void PressMnemonic(MainWindow& window, const QKeySequence& mnemonic)
    {
        QTest::keyClick(window.windowHandle(), static_cast<Qt::Key>(mnemonic[0].key()), Qt::AltModifier);
    }

    // The mnemonics of the page in view, its own controls' and the bottom buttons', each with
    // the control it reaches; a caption without one fails.
    static std::vector<std::pair<QKeySequence, QWidget*>> Mnemonics(MainWindow& window)
    {
        std::vector<std::pair<QKeySequence, QWidget*>> found;
        for (QWidget* widget : window.findChildren<QWidget*>()) {
            if (!widget->isVisibleTo(&window))
                continue;
            if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
                if (button->text() == QStringLiteral("..")) // no letter to take
                    continue;
                const QKeySequence mnemonic = QKeySequence::mnemonic(button->text());
                EXPECT_FALSE(mnemonic.isEmpty()) << button->text().toStdString();
                found.emplace_back(mnemonic, button);
            } else if (auto* frame = qobject_cast<Frame*>(widget); frame && frame->Buddy()) {
                found.emplace_back(frame->Mnemonic(), frame->Buddy());
            }
        }
        std::set<QKeySequence> distinct;
        for (const auto& [mnemonic, control] : found)
            EXPECT_TRUE(distinct.insert(mnemonic).second) << mnemonic.toString().toStdString();
        return found;
    }

    // Each mnemonic of the page, other than the push buttons' (which act), moves the focus to
    // its control.
    static void MnemonicsReachTheirControls(MainWindow& window)
    {
        for (const auto& [mnemonic, control] : Mnemonics(window)) {
            if (qobject_cast<QPushButton*>(control) || !control->isEnabled())
                continue;
            PressMnemonic(window, mnemonic);
            EXPECT_EQ(window.focusWidget(), control) << mnemonic.toString().toStdString();
        }
        QTest::qWait(150); // the options' animated clicks end
    }

    // The window's focus after one key, sent where the focus is.
    static QWidget* Press(MainWindow& window, Qt::Key key, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::keyClick(window.focusWidget(), key, modifiers);
        return window.focusWidget();
    }

    // Every control Tab stops at, once round the window from where the focus is.
    static std::set<QWidget*> TabStops(MainWindow& window)
    {
        std::set<QWidget*> stops{window.focusWidget()};
        for (int i = 0; i < 60; ++i)
            stops.insert(Press(window, Qt::Key_Tab));
        return stops;
    }

    test::TempDir m_settings;
    test::TempDir m_root;
    test::ScriptedChooser m_chooser;
    test::RecordingShell m_shell;
};

TEST_F(KeyboardTest, TabAndArrowsReachEveryOptionGroupAndChooseDateMode)
{
    auto window = Open();
    ToOptionsPage(*window);
    OptionsPage& page = *window->Options();
    const MainPageState& state = window->Controller().State();
    ASSERT_NE(state.DirectoryCreation, DirectoryMode::ByDate);
    QRadioButton* creation = page.DirectoryCreation(static_cast<int>(state.DirectoryCreation));
    creation->setFocus(Qt::TabFocusReason);

    std::set<QWidget*> stops = TabStops(*window);
    const std::set<QWidget*> letterModeStops{creation,
                                             page.CatchAllOption(static_cast<int>(state.CatchAllOption)),
                                             page.CatchAllName(),
                                             page.DateMaskHelp(),
                                             page.ProcessFolders(),
                                             page.ProcessFiles(),
                                             page.Mode(static_cast<int>(state.Mode)),
                                             page.NameClash(static_cast<int>(state.OnClash)),
                                             window->Next()};
    for (QWidget* control : letterModeStops)
        EXPECT_TRUE(stops.contains(control)) << control->metaObject()->className();

    // The arrows walk the directory options alone, each option chosen as it is reached.
    creation->setFocus(Qt::TabFocusReason);
    for (int i = 0; i < 3 && state.DirectoryCreation != DirectoryMode::ByDate; ++i) {
        QWidget* reached = Press(*window, Qt::Key_Down);
        EXPECT_TRUE(reached == page.DirectoryCreation(1) || reached == page.DirectoryCreation(2));
    }
    ASSERT_EQ(state.DirectoryCreation, DirectoryMode::ByDate);
    EXPECT_TRUE(page.DirectoryCreation(2)->isChecked());
    EXPECT_EQ(Press(*window, Qt::Key_Up), page.DirectoryCreation(1)); // and back up past the catch-all pair
    EXPECT_EQ(state.DirectoryCreation, DirectoryMode::AllLetters);
    EXPECT_EQ(Press(*window, Qt::Key_Down), page.DirectoryCreation(2));

    stops = TabStops(*window);
    EXPECT_TRUE(stops.contains(page.DateMask()));
    EXPECT_TRUE(stops.contains(page.DateTaken()));
    EXPECT_FALSE(stops.contains(page.CatchAllOption(0)) || stops.contains(page.CatchAllOption(1)));

    // Space works the taken-date box, which brings the video clock and the undated bin into
    // the walk; the arrows work the clock, the mode pair and the clash choices.
    page.DateTaken()->setFocus(Qt::TabFocusReason);
    Press(*window, Qt::Key_Space);
    EXPECT_EQ(state.DateTaken, CheckBoxState::Ticked);
    stops = TabStops(*window);
    EXPECT_TRUE(stops.contains(page.VideoClock(static_cast<int>(state.VideoClock))));
    EXPECT_TRUE(stops.contains(page.UndatedBin()));
    page.VideoClock(0)->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(Press(*window, Qt::Key_Right), page.VideoClock(1));
    EXPECT_EQ(state.VideoClock, VideoClock::Local);
    page.UndatedBin()->setFocus(Qt::TabFocusReason);
    Press(*window, Qt::Key_Space);
    EXPECT_EQ(Press(*window, Qt::Key_Tab), page.UndatedBinName());
    page.NameClash(0)->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(Press(*window, Qt::Key_Right), page.NameClash(1));
    EXPECT_EQ(state.OnClash, NameClash::KeepBoth);
    page.Mode(static_cast<int>(TransferMode::Copy))->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(Press(*window, Qt::Key_Right), page.Mode(static_cast<int>(TransferMode::Move)));
    EXPECT_EQ(state.Mode, TransferMode::Move);
}

TEST_F(KeyboardTest, EveryPageHasItsOwnMnemonicsAndEscapeCancelsOrFinishes)
{
    auto window = Open();
    test::MakeDirectory(m_root / "Inbox");
    ASSERT_TRUE(test::DragAndDrop(window->Sources()->SourceList()->viewport(), test::FileList({m_root / "Inbox"})));
    MnemonicsReachTheirControls(*window);
    ASSERT_EQ(window->Pages()->currentIndex(), 0);

    ToOptionsPage(*window);
    MnemonicsReachTheirControls(*window);
    EXPECT_EQ(window->Controller().State().DirectoryCreation, DirectoryMode::ByDate); // its option came last
    EXPECT_EQ(window->Controller().State().ProcessFiles, CheckBoxState::Clear);       // the walk unticked it
    PressMnemonic(*window, QKeySequence::mnemonic(window->Options()->ProcessFiles()->text()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->Controller().State().ProcessFiles == CheckBoxState::Ticked; }));
    // A push button's mnemonic clicks it, as a short animation.
    PressMnemonic(*window, QKeySequence::mnemonic(window->Previous()->text()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->Pages()->currentIndex() == 0; }));
    PressMnemonic(*window, QKeySequence::mnemonic(window->Next()->text()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->Pages()->currentIndex() == 1; }));

    test::MessageBoxAnswerer yes(QMessageBox::Yes);                         // the move question, if the mode is Move
    PressMnemonic(*window, QKeySequence::mnemonic(window->Next()->text())); // "Start"
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->Title()->text() == QStringLiteral("Operation Complete!"); }));
    Mnemonics(*window);
    QTest::qWait(600); // Finish does not answer at once after the run's end
    QTest::keyClick(window->focusWidget(), Qt::Key_Escape);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window->isVisible(); })) << "Escape is Finish on the last page";
}

// The keep-sorting box from the keyboard alone, as a screen reader tells it, and through to the
// watch it starts on Finish.
TEST_F(KeyboardTest, KeepSortingIsReachedByKeyboardNamedAndStartsTheWatchOnFinish)
{
    const test::ScopedEnvironment config("XDG_CONFIG_HOME", (m_root / "config").c_str());
    test::RecordingUserServices services;
    auto window = Open(&services);
    ToOptionsPage(*window);
    OptionsPage& page = *window->Options();
    QCheckBox* box = page.KeepSorting();
    const MainPageState& state = window->Controller().State();
    ASSERT_EQ(state.Mode, TransferMode::Copy);
    page.Mode(0)->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(TabStops(*window).contains(box));

    QAccessibleInterface* told = QAccessible::queryAccessibleInterface(box);
    ASSERT_NE(told, nullptr);
    EXPECT_EQ(told->role(), QAccessible::CheckBox);
    EXPECT_EQ(told->text(QAccessible::Name), QStringLiteral("Keep sorting new items as they arrive"));
    // The note of consent stands beside the box in move mode only.
    EXPECT_FALSE(page.KeepSortingNote()->isVisible());
    page.Mode(0)->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(Press(*window, Qt::Key_Right), page.Mode(1));
    ASSERT_EQ(state.Mode, TransferMode::Move);
    EXPECT_TRUE(page.KeepSortingNote()->isVisible());
    EXPECT_TRUE(told->text(QAccessible::Description).contains(QStringLiteral("consent")));

    PressMnemonic(*window, QKeySequence::mnemonic(box->text()));
    EXPECT_EQ(window->focusWidget(), box);
    ASSERT_TRUE(QTest::qWaitFor([&] { return state.KeepSorting == CheckBoxState::Ticked; }));

    test::MessageBoxAnswerer yes(QMessageBox::Yes); // the move question
    PressMnemonic(*window, QKeySequence::mnemonic(window->Next()->text()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->Title()->text() == QStringLiteral("Operation Complete!"); }));
    QTest::qWait(600);
    QTest::keyClick(window->focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->isVisible(); }));
    EXPECT_EQ(services.calls, std::vector<std::string>{"EnableAndStart karvel-watch.service"});
    EXPECT_TRUE(test::Exists(m_root / "config/karvel/watch.ini"));
    EXPECT_EQ(yes.seen.size(), 1u); // the move question, and no box about the watch
}

TEST_F(KeyboardTest, EscapeDuringARunAndOnTheFirstPage)
{
    auto window = Open();
    ToOptionsPage(*window);
    test::MakeDirectory(m_root / "Inbox/many");
    for (int i = 0; i < 2000; ++i)
        test::WriteFile(m_root / ("Inbox/f" + std::to_string(i)), "x");
    QTest::mouseClick(window->Next(), Qt::LeftButton); // "Start"
    ASSERT_TRUE(window->RunInProgress());
    QTest::keyClick(window->focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->Title()->text() == QStringLiteral("Operation Complete!"); }));
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(test::Exists(m_root / "Sorted/F/f1999")); // the run went on to its end

    auto first = Open();
    first->Sources()->Destination()->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(first->focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(first->isVisible());
}

TEST_F(KeyboardTest, SourceListMenuKeysAndDelete)
{
    test::MakeDirectory(m_root / "a");
    test::MakeDirectory(m_root / "b");
    auto window = Open();
    QListWidget* list = window->Sources()->SourceList();
    ASSERT_TRUE(test::DragAndDrop(list->viewport(), test::FileList({m_root / "a", m_root / "b"})));
    ASSERT_EQ(list->count(), 2);
    list->setFocus(Qt::OtherFocusReason);
    for (const QKeyCombination key : {QKeyCombination(Qt::Key_Menu), QKeyCombination(Qt::ShiftModifier, Qt::Key_F10)}) {
        QTest::keyClick(list, key.key(), key.keyboardModifiers());
        QMenu* menu = window->Sources()->SourceMenu();
        EXPECT_TRUE(menu->isVisible()) << key.key();
        menu->hide();
    }
    list->setCurrentRow(1, QItemSelectionModel::ClearAndSelect);
    QTest::keyClick(list, Qt::Key_Delete);
    ASSERT_EQ(list->count(), 1);
    EXPECT_EQ(window->Controller().State().Sources, std::vector<std::string>{m_root / "a/"});
}

} // namespace
} // namespace karvel
