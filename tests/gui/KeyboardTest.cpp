// The window from the keyboard alone: Tab and the arrow keys reach and work every control.

#include "WindowTestKit.h"
#include "gui/controls/SvgPicture.h"
#include "gui/wizard/MainWindow.h"
#include "gui/wizard/OptionsPage.h"
#include "gui/wizard/SourcesPage.h"
#include "tests/support/TempDir.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>
#include <set>

namespace karvel {
namespace {

class KeyboardTest : public testing::Test
{
protected:
    std::unique_ptr<MainWindow> Open()
    {
        MainWindowOptions options;
        options.executableDirectory = m_settings.Path();
        options.chooser = &m_chooser;
        options.shell = &m_shell;
        auto window = std::make_unique<MainWindow>(options);
        window->show();
        window->activateWindow(); // the arrow keys move among options of the active window only
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        return window;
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
    test::MakeDirectory(m_root / "Inbox");
    test::MakeDirectory(m_root / "Sorted");
    auto window = Open();
    ASSERT_TRUE(test::DragAndDrop(window->Sources()->SourceList()->viewport(), test::FileList({m_root / "Inbox"})));
    ASSERT_TRUE(test::DragAndDrop(window->Sources()->Destination(), test::FileList({m_root / "Sorted"})));
    QTest::mouseClick(window->Next(), Qt::LeftButton);
    ASSERT_EQ(window->Pages()->currentIndex(), 1);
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

    // Space works the taken-date box, the arrows the mode pair.
    page.DateTaken()->setFocus(Qt::TabFocusReason);
    Press(*window, Qt::Key_Space);
    EXPECT_EQ(state.DateTaken, CheckBoxState::Ticked);
    page.Mode(static_cast<int>(TransferMode::Copy))->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(Press(*window, Qt::Key_Right), page.Mode(static_cast<int>(TransferMode::Move)));
    EXPECT_EQ(state.Mode, TransferMode::Move);
}

} // namespace
} // namespace karvel
