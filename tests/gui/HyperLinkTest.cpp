/*
 * Tests a hover link control in two parts. The first part covers free helpers for pointer
 * hit-testing and for replacing the {app} marker. The second is a fixture that puts a link in a
 * small window and sends synthetic mouse events straight to its label. The fixture's opener
 * callback records each target in m_opened instead of opening anything. Its pointer source returns
 * m_pointer, so a test moves the pointer the link's timer sees just by assigning to that field.
 * The checks cover hover colour and underline, what gets opened, the MouseUp signal's arguments,
 * and what a click does to the holding window.
 */
#include "gui/controls/HyperLink.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace karvel {
namespace {

TEST(HyperLinkPointer, OnlyStrictlyInsideCountsAsOver)
{
    // Inside means strictly greater than left and top and strictly less than right and bottom. So
    // x runs 11..49 and y runs 21..39, and both the first pixel and the past-the-end pixel of each
    // axis count as outside.
    const ScreenRect r{10, 20, 50, 40}; // right and bottom exclusive
    EXPECT_TRUE(PointerStrictlyInside(r, 11, 21));
    EXPECT_TRUE(PointerStrictlyInside(r, 49, 39));
    EXPECT_FALSE(PointerStrictlyInside(r, 10, 30)); // left border pixel
    EXPECT_FALSE(PointerStrictlyInside(r, 30, 20)); // top border pixel
    EXPECT_FALSE(PointerStrictlyInside(r, 50, 30));
    EXPECT_FALSE(PointerStrictlyInside(r, 30, 40));
}

TEST(HyperLinkUrl, ReplacesEveryAppMarker)
{
    // Every occurrence of the marker is replaced, not just the first. With "/" as the directory,
    // "{app}/x" gives "/x" rather than "//x". The marker match is case sensitive, so "{APP}" is
    // left as it is.
    EXPECT_EQ(SubstituteAppDirectory(QStringLiteral("{app}/a {app}/b"), QStringLiteral("/opt/karvel")),
              QStringLiteral("/opt/karvel/a /opt/karvel/b"));
    EXPECT_EQ(SubstituteAppDirectory(QStringLiteral("{app}/x"), QStringLiteral("/")), QStringLiteral("/x"));
    EXPECT_EQ(SubstituteAppDirectory(QStringLiteral("{APP}"), QStringLiteral("/d")), QStringLiteral("{APP}"));
}

class HyperLinkTest : public testing::Test
{
protected:
    // The link is a child of m_window, so the window owns it and deletes it with the fixture. The
    // pointer-source lambda reads m_pointer on every poll rather than capturing its value once.
    void SetUp() override
    {
        m_window.resize(200, 100);
        m_link = new HyperLink(&m_window, [this](const QString& target) { m_opened << target; });
        m_link->move(20, 30);
        m_link->SetPointerSource([this] { return m_pointer; });
        m_window.show();
    }

    // A move at label point (3,3) with no buttons, sent directly to the label. This is what puts
    // the link into its hover state.
    void Move()
    {
        QMouseEvent event(QEvent::MouseMove, QPointF(3, 3), m_link->Label()->mapToGlobal(QPointF(3, 3)), Qt::NoButton,
                          Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(m_link->Label(), &event);
    }
    // A release at label point (4,5) with no press before it. The 4.0 expected as MouseUp's third
    // argument in the left-click test matches this x.
    void Release(Qt::MouseButton button)
    {
        QMouseEvent event(QEvent::MouseButtonRelease, QPointF(4, 5), m_link->Label()->mapToGlobal(QPointF(4, 5)),
                          button, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(m_link->Label(), &event);
    }
    // The hover style lives in the label's palette and font, not the outer widget's, so both
    // checks read from Label().
    QColor TextColour() const { return m_link->Label()->palette().color(QPalette::WindowText); }
    bool Underlined() const { return m_link->Label()->font().underline(); }

    QWidget m_window;
    HyperLink* m_link = nullptr;
    QStringList m_opened;
    QPoint m_pointer;
};

// Move starts hovering: dark blue (0,0,175) and underlined. After 150 ms with the pointer still at
// (5,5), the timer keeps it hovering. Moving m_pointer onto the left border column ends the hover
// within 5 s and restores plain blue (0,0,255) without underline.
TEST_F(HyperLinkTest, HoversUntilTheTimerFindsThePointerOnTheBorder)
{
    m_link->SetCaption(QStringLiteral("Forums"));
    const QPoint topLeft = m_link->mapToGlobal(QPoint(0, 0));
    m_pointer = topLeft + QPoint(5, 5);
    Move();
    EXPECT_TRUE(m_link->Hovering());
    EXPECT_EQ(TextColour(), QColor(0, 0, 175));
    EXPECT_TRUE(Underlined());
    QTest::qWait(150);
    EXPECT_TRUE(m_link->Hovering()); // still inside

    // The top-left corner from mapToGlobal is the rectangle's left edge, so x + 0 fails the strict
    // test in PointerStrictlyInside.
    m_pointer = topLeft + QPoint(0, 5); // the left border pixel counts as outside
    EXPECT_TRUE(QTest::qWaitFor([&] { return !m_link->Hovering(); }, 5000));
    EXPECT_EQ(TextColour(), QColor(0, 0, 255));
    EXPECT_FALSE(Underlined());
}

// Both markers in "{app}/readme {app}" become applicationDirPath, and the opener is called exactly
// once. URL() then reports the substituted string. The click also drops the hover style. MouseUp's
// first argument is 1 for the left button and 2 for the right.
TEST_F(HyperLinkTest, LeftClickOpensTheSubstitutedUrlOnceAndRaisesMouseUp)
{
    QSignalSpy mouseUp(m_link, &HyperLink::MouseUp);
    m_link->SetURL(QStringLiteral("{app}/readme {app}"));
    Move();
    Release(Qt::LeftButton);
    const QString app = QCoreApplication::applicationDirPath();
    ASSERT_EQ(m_opened.size(), 1);
    EXPECT_EQ(m_opened[0], app + QStringLiteral("/readme ") + app);
    EXPECT_EQ(m_link->URL(), m_opened[0]);
    EXPECT_EQ(TextColour(), QColor(0, 0, 255));
    EXPECT_FALSE(Underlined());
    ASSERT_EQ(mouseUp.size(), 1);
    EXPECT_EQ(mouseUp[0][0].toInt(), 1);
    EXPECT_FLOAT_EQ(mouseUp[0][2].toFloat(), 4.0f);

    Release(Qt::RightButton); // only raises MouseUp
    EXPECT_EQ(m_opened.size(), 1);
    ASSERT_EQ(mouseUp.size(), 2);
    EXPECT_EQ(mouseUp[1][0].toInt(), 2);
}

// With override click set, a left release opens nothing but still raises MouseUp and resets the
// colour. Close-on-click is also set, yet after processEvents the window stays visible.
TEST_F(HyperLinkTest, OverrideClickOpensNothingButResetsAndRaisesMouseUp)
{
    QSignalSpy mouseUp(m_link, &HyperLink::MouseUp);
    m_link->SetURL(QStringLiteral("https://karvel.example.org/"));
    m_link->SetOverrideClick(true);
    m_link->SetCloseOnClick(true);
    Move();
    Release(Qt::LeftButton);
    EXPECT_TRUE(m_opened.isEmpty());
    EXPECT_EQ(mouseUp.size(), 1);
    EXPECT_EQ(TextColour(), QColor(0, 0, 255));
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_window.isVisible());
}

TEST_F(HyperLinkTest, CloseOnClickClosesTheHolderAfterMouseUpInsteadOfMinimising)
{
    // Changing window flags hides a shown widget in Qt, so it must be shown again before the test.
    m_window.setWindowFlags(Qt::Window | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    m_window.show();
    bool visibleAtMouseUp = false;
    // Records visibility at the moment MouseUp is delivered, to prove the close comes after the
    // signal, not before it.
    QObject::connect(m_link, &HyperLink::MouseUp, [&] { visibleAtMouseUp = m_window.isVisible(); });
    m_link->SetURL(QStringLiteral("https://karvel.example.org/"));
    m_link->SetCloseOnClick(true);
    m_link->SetMinimiseOnClick(true);
    // No Move first: a release alone is enough to open the target and act on the holder.
    Release(Qt::LeftButton);
    EXPECT_TRUE(visibleAtMouseUp);
    EXPECT_EQ(m_opened.size(), 1);
    QCoreApplication::processEvents();
    EXPECT_FALSE(m_window.isVisible());
    // With both close and minimise requested, the window ends hidden and not minimised, so close
    // takes precedence.
    EXPECT_FALSE(m_window.isMinimized());
}

TEST_F(HyperLinkTest, LoadedWithoutHighlightColourHoversWhite)
{
    // Only Caption is set, so every other property keeps HyperLinkProperties' defaults.
    HyperLinkProperties stored;
    stored.Caption = QStringLiteral("Vessmark Solutions");
    m_link->ReadProperties(stored);
    EXPECT_EQ(m_link->Caption(), QStringLiteral("Vessmark Solutions"));
    // After loading, the outer widget is resized from the label: 3 pixels wider and 1 pixel
    // shorter.
    EXPECT_EQ(m_link->width(), m_link->Label()->width() + 3);
    EXPECT_EQ(m_link->height(), m_link->Label()->height() - 1);
    Move();
    // The loaded defaults give a white hover colour, while a default-constructed link reports its
    // own highlight value instead.
    EXPECT_EQ(TextColour(), QColor(255, 255, 255));
    EXPECT_EQ(HyperLink().HilightColour(), 0xAF0000u); // a new link's own, not the loaded default
}

} // namespace
} // namespace karvel
