/*
 * Builds an AboutWindow over a shown owner widget, with four link targets and a callback that
 * records each target in m_opened instead of opening it. The tests check the window's texts,
 * modality and designed size. They also check which recorded target each clickable part hands to
 * the callback, and that the window is still visible afterwards.
 */
#include "gui/about/AboutWindow.h"

#include "gui/Twips.h"
#include "gui/controls/HyperLink.h"
#include "gui/controls/SvgPicture.h"
#include "tests/support/VersionTexts.h"

#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

namespace karvel {
namespace {

class AboutWindowTest : public testing::Test
{
protected:
    // The order of the four targets matters: the tests expect the website link to give the first,
    // the forums link the second, title and logo the third, and both donation controls the fourth.
    AboutWindowTest()
        : m_about(&m_owner,
                  {QStringLiteral("https://karvel.example.org/"), QStringLiteral("https://karvel.example.org/forum"),
                   QStringLiteral("https://karvel.example.org/?id=karvel"),
                   QStringLiteral("https://karvel.example.org/?id=donation")},
                  [this](const QString& target) { m_opened << target; })
    {
        // Both windows are shown before any test runs, so each visibility check after a click
        // starts from a window that was already visible.
        m_owner.show();
        m_about.show();
    }
    // Clicks at widget-local (5, 5), just inside the top-left corner, so even a small label or
    // picture receives the press.
    static void Click(QWidget* widget) { QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(5, 5)); }

    QWidget m_owner;
    QStringList m_opened;
    // Declared after m_owner and m_opened, so it is built after them and destroyed before them;
    // its callback captures this and appends to m_opened.
    AboutWindow m_about;
};

TEST_F(AboutWindowTest, ShowsTheBuildsVersionAndTheDesignedDate)
{
    EXPECT_EQ(m_about.windowTitle(), QStringLiteral("About"));
    EXPECT_EQ(m_about.Version()->text().toStdString(), test::VersionNumber());
    EXPECT_EQ(m_about.Build()->text().toStdString(), test::BuildNumber());
    EXPECT_EQ(m_about.Date()->text(), QStringLiteral("8th December, 2005."));
    EXPECT_TRUE(m_about.isModal());
    EXPECT_EQ(m_about.size(), TwipSize(6030, 3030)); // as designed, grown with the desktop font
}

TEST_F(AboutWindowTest, TitleAndLogoOpenTheProductPageDonationPictureAndTextTheDonationPage)
{
    Click(m_about.Title());
    Click(m_about.Logo());
    Click(m_about.DonatePicture());
    Click(m_about.DonateText());
    EXPECT_EQ(m_opened, QStringList({QStringLiteral("https://karvel.example.org/?id=karvel"),
                                     QStringLiteral("https://karvel.example.org/?id=karvel"),
                                     QStringLiteral("https://karvel.example.org/?id=donation"),
                                     QStringLiteral("https://karvel.example.org/?id=donation")}));
    EXPECT_TRUE(m_about.isVisible());
}

TEST_F(AboutWindowTest, LinksOpenTheSiteAndTheForumAndLeaveTheWindowOpen)
{
    EXPECT_EQ(m_about.Website()->Caption(), QStringLiteral("karvel.example.org"));
    Click(m_about.Website()->Label());
    Click(m_about.Forums()->Label());
    // Delivers pending events first, so an open that a hyperlink posts rather than makes during
    // the click is recorded before the comparison.
    QCoreApplication::processEvents();
    EXPECT_EQ(m_opened, QStringList({QStringLiteral("https://karvel.example.org/"),
                                     QStringLiteral("https://karvel.example.org/forum")}));
    EXPECT_TRUE(m_about.isVisible());
}

} // namespace
} // namespace karvel
