// The window's size: it follows the desktop's font, keeping its proportions and every caption
// whole, and a larger window gives its room to the source list and the log.

#include "WindowTestKit.h"
#include "gui/Twips.h"
#include "gui/controls/Frame.h"
#include "gui/controls/WindowFont.h"
#include "gui/wizard/MainWindow.h"
#include "gui/wizard/ProgressPage.h"
#include "gui/wizard/SourcesPage.h"
#include "tests/support/TempDir.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace karvel {
namespace {

// The desktop font, larger by factor while it lives.
class DesktopFont final
{
public:
    explicit DesktopFont(double factor) : m_saved(QApplication::font())
    {
        QFont font = m_saved;
        font.setPointSizeF(m_saved.pointSizeF() * factor);
        QApplication::setFont(font);
    }
    ~DesktopFont() { QApplication::setFont(m_saved); }
    DesktopFont(const DesktopFont&) = delete;
    DesktopFont& operator=(const DesktopFont&) = delete;

private:
    QFont m_saved;
};

QRect InWindow(const QWidget* widget, const QWidget* window)
{
    return {widget->mapTo(window, QPoint(0, 0)), widget->size()};
}

QString CaptionOf(const QWidget* widget)
{
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
        return button->text();
    if (const auto* label = qobject_cast<const QLabel*>(widget); label && !label->wordWrap())
        return label->text();
    return {};
}

// The options of one group that stand one above the other start at the same x, and every
// control lies inside the lines of its frame.
void ExpectColumnsAndFramesKept(const QWidget& page, const QWidget& window)
{
    std::vector<const QRadioButton*> options;
    for (const QRadioButton* option : page.findChildren<QRadioButton*>()) {
        if (option->isVisible() && option->group() != nullptr)
            options.push_back(option);
    }
    for (const QRadioButton* a : options) {
        for (const QRadioButton* b : options) {
            const QRect placeA = InWindow(a, &window), placeB = InWindow(b, &window);
            if (a->group() == b->group() && placeA.y() != placeB.y()) {
                EXPECT_EQ(placeA.x(), placeB.x()) << a->text().toStdString() << " | " << b->text().toStdString();
            }
        }
    }
    for (const Frame* frame : page.findChildren<Frame*>()) {
        // Inside the etched lines, which take the two outer pixels on each side.
        const QRect inner(QPoint(2, 0), QPoint(frame->width() - 3, frame->height() - 3));
        for (const QWidget* control : frame->findChildren<QWidget*>()) {
            if (control->isVisible()) {
                EXPECT_TRUE(inner.contains(QRect(control->mapTo(frame, QPoint(0, 0)), control->size())))
                    << frame->Caption().toStdString() << ": " << control->metaObject()->className() << " "
                    << CaptionOf(control).toStdString();
            }
        }
    }
}

// Every caption of every page shows whole and stays off its neighbours, inside the window;
// every control keeps its column and its frame.
void ExpectNothingClipped(MainWindow& window)
{
    for (int page = 0; page < 3; ++page) {
        window.Pages()->setCurrentIndex(page);
        ExpectColumnsAndFramesKept(*window.Pages()->currentWidget(), window);
        std::vector<QWidget*> captioned;
        for (QWidget* widget : window.findChildren<QWidget*>()) {
            const QString caption = CaptionOf(widget);
            if (!widget->isVisible() || caption.isEmpty())
                continue;
            const std::string name = caption.toStdString();
            if (qobject_cast<QPushButton*>(widget)) {
                // A push button centres its caption: the text and a little margin must fit.
                EXPECT_LE(widget->fontMetrics().horizontalAdvance(QString(caption).remove(QLatin1Char('&'))) + 6,
                          widget->width())
                    << name;
            } else {
                EXPECT_LE(widget->sizeHint().width(), widget->width()) << name;
                EXPECT_LE(widget->fontMetrics().height(), widget->height()) << name;
            }
            const QRect place = InWindow(widget, &window);
            EXPECT_TRUE(window.rect().contains(place)) << name;
            captioned.push_back(widget);
        }
        // Designed neighbours may share an edge pixel or two; no more.
        const auto overlap = [&](const QWidget* a, const QWidget* b) {
            const QRect both = InWindow(a, &window).intersected(InWindow(b, &window));
            return both.width() > 2 && both.height() > 2;
        };
        for (std::size_t i = 0; i < captioned.size(); ++i)
            for (std::size_t j = i + 1; j < captioned.size(); ++j)
                EXPECT_FALSE(overlap(captioned[i], captioned[j]))
                    << CaptionOf(captioned[i]).toStdString() << " | " << CaptionOf(captioned[j]).toStdString();
    }
    const QLabel* body = window.Body();
    EXPECT_LE(body->heightForWidth(body->width()), body->height());
}

class WindowSizeTest : public testing::Test
{
protected:
    std::unique_ptr<MainWindow> Open() { return test::OpenMainWindow(m_settings.Path(), m_chooser, m_shell); }

    test::TempDir m_settings;
    test::ScriptedChooser m_chooser;
    test::RecordingShell m_shell;
};

TEST_F(WindowSizeTest, WindowFollowsTheDesktopFontInProportionWithNothingClipped)
{
    const QSize desktopSize = Open()->size();
    for (const double factor : {1.0, 1.5}) {
        SCOPED_TRACE(factor);
        const DesktopFont font(factor);
        auto window = Open();
        EXPECT_EQ(window->font().pointSizeF(), QApplication::font().pointSizeF());
        const QSize size = window->size();
        EXPECT_EQ(window->minimumSize(), size);
        // Both sides grow with the font, so the proportions hold.
        EXPECT_NEAR(double(size.width()) / size.height(), double(desktopSize.width()) / desktopSize.height(), 0.01);
        EXPECT_NEAR(double(size.width()) / desktopSize.width(), factor, 0.1 * factor);
        ExpectNothingClipped(*window);
    }
}

// A desktop font larger than the screen lets the window grow: rows run short of room, and
// captions give way rather than options their column or controls their frame.
TEST_F(WindowSizeTest, FontBeyondTheScreenShortensCaptionsRatherThanMovingControls)
{
    const DesktopFont font(2.8);
    ASSERT_GT(LayoutScaleFor(WindowFont(), QSize(1 << 16, 1 << 16)), LayoutScale() * 1.03);
    auto window = Open();
    ExpectNothingClipped(*window);
}

// The layout grows with the font as far as the main window, framed, stays on the screen, and
// never below the designed size.
TEST(LayoutScale, FollowsTheFontAsFarAsTheScreenHolds)
{
    const QFont designed = DesignedFont();
    const auto larger = [&](double factor) {
        QFont font = designed;
        font.setPointSizeF(designed.pointSizeF() * factor);
        return font;
    };
    const QSize large(2048, 1536), small(1024, 768);
    struct Case
    {
        double factor;
        QSize room;
        double low, high;
    };
    for (const Case c :
         {Case{1.0, large, 1.0, 1.0}, Case{0.6, large, 1.0, 1.0}, Case{1.5, large, 1.4, 1.6},
          Case{1.5, small, 1.4, 1.6}, Case{3.0, small, 1.0, 2.0}, Case{3.0, QSize(400, 300), 1.0, 1.0}}) {
        SCOPED_TRACE(std::to_string(c.factor) + " on " + std::to_string(c.room.width()));
        const double scale = LayoutScaleFor(larger(c.factor), c.room);
        EXPECT_GE(scale, c.low);
        EXPECT_LE(scale, c.high);
        // Framed, the window stays on any screen that holds the designed one.
        if (c.room.width() >= 600) {
            EXPECT_LE(kMainWindowHeightTwips * scale / kTwipsPerPixel + 64, c.room.height() + 0.5);
        }
    }
}

TEST_F(WindowSizeTest, LargerWindowGivesItsRoomToTheSourceListAndTheLog)
{
    auto window = Open();
    const QSize designed = window->size();
    QListWidget* list = window->Sources()->SourceList();
    QPlainTextEdit* log = window->Progress()->Log();
    const QSize listBefore = list->size();
    window->Pages()->setCurrentIndex(2); // a page behind takes its size when it comes forward
    QTest::qWait(0);
    const QSize logBefore = log->size();
    window->Pages()->setCurrentIndex(0);
    const QSize destinationBefore = window->Sources()->Destination()->size();
    const auto fromCorner = [&](const QWidget* widget) {
        return QPoint(window->width(), window->height()) - InWindow(widget, window.get()).bottomRight();
    };
    const QPoint nextFromCorner = fromCorner(window->Next());

    const QSize more(200, 150);
    window->resize(designed + more);
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->size() != listBefore; }));
    ASSERT_EQ(window->size(), designed + more);
    EXPECT_EQ(list->size(), listBefore + more);
    EXPECT_EQ(window->Sources()->Destination()->size(), destinationBefore + QSize(more.width(), 0));
    EXPECT_EQ(fromCorner(window->Next()), nextFromCorner);
    ExpectNothingClipped(*window); // the log's page comes forward there
    EXPECT_EQ(log->size(), logBefore + more);

    // Back to the designed size, and no smaller.
    window->Pages()->setCurrentIndex(0);
    window->resize(designed - QSize(100, 100));
    EXPECT_TRUE(QTest::qWaitFor([&] { return list->size() == listBefore; }));
    EXPECT_EQ(window->size(), designed);
}

TEST_F(WindowSizeTest, SourceListShowsOneEntryPerRowAndScrollsDown)
{
    test::TempDir root;
    auto window = Open();
    for (int i = 0; i < 30; ++i) {
        std::string folder = root / ("folder " + std::to_string(i));
        test::MakeDirectory(folder);
        window->Controller().AddSourceDirectory(folder);
    }
    QTest::qWait(20);
    const QListWidget* list = window->Sources()->SourceList();
    ASSERT_EQ(list->count(), 30);
    EXPECT_TRUE(list->verticalScrollBar()->isVisible());
    EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
    for (int i = 1; i < list->count(); ++i) {
        const QRect row = list->visualItemRect(list->item(i));
        const QRect above = list->visualItemRect(list->item(i - 1));
        EXPECT_EQ(row.left(), above.left()) << i;
        EXPECT_GT(row.top(), above.bottom()) << i;
        EXPECT_EQ(row.width(), list->viewport()->width()) << i;
    }
}

} // namespace
} // namespace karvel
