// What the window's drawn controls tell assistive technology, read through Qt's accessibility
// interface as a screen reader's bridge reads it.

#include "WindowTestKit.h"
#include "gui/controls/HyperLink.h"
#include "gui/controls/ProgressBarEx.h"
#include "gui/controls/SvgPicture.h"
#include "gui/wizard/MainWindow.h"
#include "gui/wizard/OptionsPage.h"
#include "gui/wizard/ProgressPage.h"
#include "gui/wizard/SourcesPage.h"
#include "tests/support/TempDir.h"

#include <QAccessible>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <gtest/gtest.h>

namespace karvel {
namespace {

// Opens the main window with a throwaway settings folder, a scripted chooser and a recording
// shell. It then queries each control through QAccessible::queryAccessibleInterface and checks its
// role, name and value.
TEST(Accessibility, DrawnControlsTellTheirRoleNameAndValue)
{
    test::TempDir settings;
    test::ScriptedChooser chooser;
    test::RecordingShell shell;
    const auto opened = test::OpenMainWindow(settings.Path(), chooser, shell);
    MainWindow& window = *opened;

    QAccessibleInterface* link = QAccessible::queryAccessibleInterface(window.MakerLink());
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->role(), QAccessible::Link);
    EXPECT_EQ(link->text(QAccessible::Name), QStringLiteral("Vessmark Solutions"));

    ProgressBarEx* bar = window.Progress()->Progress();
    // Maximum 200 and value 50 are set so that the raw value and the percentage differ.
    bar->SetMax(200);
    bar->SetValue(50);
    QAccessibleInterface* progress = QAccessible::queryAccessibleInterface(bar);
    ASSERT_NE(progress, nullptr);
    EXPECT_EQ(progress->role(), QAccessible::ProgressBar);
    QAccessibleValueInterface* value = progress->valueInterface();
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->currentValue().toInt(), 50);
    EXPECT_EQ(value->maximumValue().toInt(), 200);
    // The value text is the percentage, 50 of 200 giving 25%, rather than the raw value 50.
    EXPECT_EQ(progress->text(QAccessible::Value), QStringLiteral("25%"));

    struct Option
    {
        QRadioButton* button;
        const char* name;
    };
    OptionsPage& page = *window.Options();
    // Each index picks one button within its group: the third directory-creation choice, the
    // second catch-all choice and the second mode. Each name is the caption that button must
    // report.
    for (const Option& option :
         {Option{page.DirectoryCreation(2), "Create directories based on date of file using this format:"},
          Option{page.CatchAllOption(1), "Use the first letter of items to create new directories."},
          Option{page.Mode(1), "Move items to the destination."}}) {
        QAccessibleInterface* radio = QAccessible::queryAccessibleInterface(option.button);
        ASSERT_NE(radio, nullptr);
        // The option name is streamed so that a failure says which button had the wrong role.
        EXPECT_EQ(radio->role(), QAccessible::RadioButton) << option.name;
        EXPECT_EQ(radio->text(QAccessible::Name), QString::fromUtf8(option.name));
    }

    // Controls without a caption of their own are named.
    struct Named
    {
        QWidget* control;
        const char* name;
    };
    for (const Named& named :
         {Named{bar, "Progress"}, Named{window.Progress()->Log(), "Log"}, Named{page.DateMask(), "Date format"},
          Named{page.CatchAllName(), "Catch-all directory name"},
          Named{page.UndatedBinName(), "Undated directory name"}}) {
        QAccessibleInterface* control = QAccessible::queryAccessibleInterface(named.control);
        // A null interface stops the test here, before the name check dereferences it.
        ASSERT_NE(control, nullptr) << named.name;
        EXPECT_EQ(control->text(QAccessible::Name), QString::fromUtf8(named.name));
    }

    // A frame's caption names the control it holds.
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(window.Sources()->SourceList());
    ASSERT_NE(list, nullptr);
    // The source list has no caption of its own, so its name comes from the frame around it.
    EXPECT_EQ(list->text(QAccessible::Name), QStringLiteral("List of Source Directories to Work on"));

    // The help picture is a button, and pressing it shows what a click shows.
    test::MessageBoxAnswerer boxes;
    QAccessibleInterface* help = QAccessible::queryAccessibleInterface(page.DateMaskHelp());
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->role(), QAccessible::Button);
    EXPECT_EQ(help->text(QAccessible::Name), QStringLiteral("Date formatting codes"));
    ASSERT_NE(help->actionInterface(), nullptr);
    // The press goes through the accessibility action interface rather than a mouse click, and
    // must raise the same message box that a click raises.
    help->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // The answerer created above collects each box raised; exactly one must appear, with the
    // formatting-codes title.
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0].title, QStringLiteral("Formatting Codes"));
}

} // namespace
} // namespace karvel
