// Every page and the About window in a light and a dark theme: each enabled text must read
// against what is actually behind it, and the designed colours stay in the light theme.

#include "WindowTestKit.h"
#include "gui/about/AboutWindow.h"
#include "gui/controls/Colours.h"
#include "gui/controls/Frame.h"
#include "gui/controls/HyperLink.h"
#include "gui/controls/SvgPicture.h"
#include "gui/wizard/MainWindow.h"
#include "gui/wizard/OptionsPage.h"
#include "tests/support/TempDir.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>

namespace karvel {
namespace {

// Sets every role the pages use to a dark colour, with grey for disabled text in the three text
// roles, so no widget falls back on a light default.
QPalette DarkPalette()
{
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(53, 53, 53));
    dark.setColor(QPalette::WindowText, Qt::white);
    dark.setColor(QPalette::Base, QColor(35, 35, 35));
    dark.setColor(QPalette::AlternateBase, QColor(66, 66, 66));
    dark.setColor(QPalette::Text, Qt::white);
    dark.setColor(QPalette::Button, QColor(60, 60, 60));
    dark.setColor(QPalette::ButtonText, Qt::white);
    dark.setColor(QPalette::Light, QColor(90, 90, 90));
    dark.setColor(QPalette::Midlight, QColor(75, 75, 75));
    dark.setColor(QPalette::Dark, QColor(30, 30, 30));
    dark.setColor(QPalette::Mid, QColor(45, 45, 45));
    dark.setColor(QPalette::Shadow, Qt::black);
    dark.setColor(QPalette::Highlight, QColor(42, 130, 218));
    dark.setColor(QPalette::HighlightedText, Qt::black);
    dark.setColor(QPalette::ToolTipBase, QColor(53, 53, 53));
    dark.setColor(QPalette::ToolTipText, Qt::white);
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        dark.setColor(QPalette::Disabled, role, QColor(127, 127, 127));
    return dark;
}

// What stands behind the text: the colour of median brightness over the area, since text
// covers only a small part of it and a button's fill is a gradient.
QColor Behind(const QImage& image, const QRect& area)
{
    // The area is clipped to the image first. nth_element then puts the pixel of median grey level
    // at the middle index, for 9 pixels the fifth darkest, without sorting the rest.
    std::vector<QRgb> pixels;
    const QRect inside = area.intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x)
            pixels.push_back(image.pixel(x, y));
    // An area wholly outside the image gives an invalid QColor.
    if (pixels.empty())
        return {};
    const auto brightness = [](QRgb pixel) { return qGray(pixel); };
    std::nth_element(pixels.begin(), pixels.begin() + static_cast<std::ptrdiff_t>(pixels.size() / 2), pixels.end(),
                     [&](QRgb a, QRgb b) { return brightness(a) < brightness(b); });
    return QColor::fromRgb(pixels[pixels.size() / 2]);
}

struct Finding
{
    std::string text;
    // Ratio from ContrastRatio, compared with kReadableContrast.
    double contrast;
    std::string colours; // the text's on what is behind it
};

// Every visible, enabled text of the window with its contrast against its background.
std::vector<Finding> Texts(QWidget& window)
{
    // One grab serves every check, so each text is judged against what was actually painted.
    const QImage image = window.grab().toImage();
    std::vector<Finding> found;
    const auto check = [&](QWidget* widget, const QString& text, QPalette::ColorRole role, QRect area) {
        // Only enabled text visible within this window is held to the contrast bound.
        if (text.trimmed().isEmpty() || !widget->isEnabled() || !widget->isVisibleTo(&window))
            return;
        // The Active group is the colour painted while the window has focus.
        const QColor colour = widget->palette().color(QPalette::Active, role);
        // The widget's area is mapped into window coordinates before sampling the window's image.
        const QColor behind = Behind(image, QRect(widget->mapTo(&window, area.topLeft()), area.size()));
        found.push_back({text.toStdString(), ContrastRatio(colour, behind),
                         (colour.name() + QStringLiteral(" on ") + behind.name()).toStdString()});
    };
    for (QLabel* label : window.findChildren<QLabel*>())
        check(label, label->text(), label->foregroundRole(), label->rect());
    for (QAbstractButton* button : window.findChildren<QAbstractButton*>())
        check(button, button->text(), button->foregroundRole(),
              qobject_cast<QPushButton*>(button) ? button->rect().adjusted(3, 3, -3, -3) : button->rect());
    for (Frame* frame : window.findChildren<Frame*>()) {
        const QFontMetrics metrics = frame->fontMetrics();
        // Only the caption strip is sampled: from x = 8, as wide as the text plus 4 and one line
        // high.
        check(frame, frame->Caption(), QPalette::WindowText,
              QRect(8, 0, metrics.horizontalAdvance(frame->Caption()) + 4, metrics.height()));
    }
    return found;
}

// The parameter picks the dark palette (true) or Fusion's standard light one. The constructor sets
// it for the whole application, and the destructor puts the saved palette back for later tests.
class Themes : public testing::TestWithParam<bool>
{
protected:
    Themes() : m_saved(QApplication::palette())
    {
        // The created style is owned here and deleted once its palette has been copied.
        std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
        QApplication::setPalette(GetParam() ? DarkPalette() : fusion->standardPalette());
    }
    ~Themes() override { QApplication::setPalette(m_saved); }

    void ExpectReadable(QWidget& window, const char* where)
    {
        SCOPED_TRACE(where);
        const auto texts = Texts(window);
        for (const Finding& text : texts)
            EXPECT_GE(text.contrast, kReadableContrast) << '"' << text.text << "\" " << text.colours;
    }

    QPalette m_saved;
    test::TempDir m_root;
};

TEST_P(Themes, EveryEnabledTextReadsOnEveryPageAndInAbout)
{
    // One folder holding one file, plus a destination, gives the run real work to finish.
    test::MakeDirectory(m_root / "Inbox/");
    test::WriteFile(m_root / "Inbox/apple.txt", "a");
    test::MakeDirectory(m_root / "Sorted/");
    test::MessageBoxAnswerer boxes;
    MainWindowOptions options;
    options.executableDirectory = m_root / "";
    test::ScriptedChooser chooser;
    test::RecordingShell shell;
    options.chooser = &chooser;
    options.shell = &shell;
    MainWindow window(options);
    window.show();
    std::string source = m_root / "Inbox/";
    window.Controller().AddSourceDirectory(source);
    window.Controller().txtDestination_Change(m_root / "Sorted/");
    QTest::qWait(20);
    ExpectReadable(window, "sources");

    QTest::mouseClick(window.Next(), Qt::LeftButton);
    QTest::qWait(20);
    ExpectReadable(window, "options");
    // The fixed colours are checked only in the light theme.
    if (!GetParam()) {
        // The designed dark blue and dark red stay as they are in a light theme.
        EXPECT_EQ(window.Options()->DirectoryCreation(0)->palette().color(QPalette::WindowText), QColor(0, 0, 64));
        EXPECT_EQ(window.Options()->DirectoryCreation(1)->palette().color(QPalette::WindowText), QColor(64, 0, 0));
    }

    QTest::mouseClick(window.Next(), Qt::LeftButton); // "Start"
    // The last page is checked only once the run shows its completion title.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.Title()->text() == QStringLiteral("Operation Complete!"); }));
    QTest::qWait(20);
    ExpectReadable(window, "finished run");

    AboutWindow about(&window, {}, [](const QString&) {});
    about.show();
    QTest::qWait(20);
    ExpectReadable(about, "about");
}

// Names the two instances Dark and Light instead of 0 and 1.
INSTANTIATE_TEST_SUITE_P(LightAndDark, Themes, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& param) { return param.param ? "Dark" : "Light"; });

TEST(Keyboard, TheHelpPictureAndTheMakersLinkAnswerEnterAndSpace)
{
    test::TempDir root;
    test::MessageBoxAnswerer boxes;
    MainWindowOptions options;
    options.executableDirectory = root / "";
    MainWindow window(options);
    window.show();
    QTest::qWait(20);

    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Space}) {
        // Return and Space are each expected to open the About window from the focused link.
        QWidget* link = window.MakerLink();
        EXPECT_EQ(link->focusPolicy(), Qt::StrongFocus);
        link->setFocus(Qt::TabFocusReason);
        bool aboutShown = false;
        // keyClick returns only once the About window closes, so this timer, set first, finds the
        // visible one among top-level widgets, records it and rejects it.
        QTimer::singleShot(50, [&] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (auto* about = qobject_cast<AboutWindow*>(widget); about && about->isVisible()) {
                    aboutShown = true;
                    about->reject();
                }
            }
        });
        QTest::keyClick(link, key);
        EXPECT_TRUE(aboutShown) << key;
    }

    // The options page is shown so the help picture can take key events.
    window.Options()->show();
    QWidget* help = window.Options()->DateMaskHelp();
    EXPECT_EQ(help->focusPolicy(), Qt::StrongFocus);
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Space}) {
        // The help answers with a message box that the answerer records, so growth in seen shows
        // the key was taken.
        const auto before = boxes.seen.size();
        QTest::keyClick(help, key);
        EXPECT_TRUE(QTest::qWaitFor([&] { return boxes.seen.size() > before; })) << key;
    }
}

} // namespace
} // namespace karvel
