// A long tooltip wraps at a readable width, and the widget keeps its plain text.

#include "gui/controls/ReadableToolTips.h"

#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QTest>
#include <QToolTip>
#include <gtest/gtest.h>

namespace karvel::test {
namespace {

QWidget* ShownTip()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QStringLiteral("qtooltip_label") && widget->isVisible())
            return widget;
    }
    return nullptr;
}

TEST(ReadableToolTipsTest, ALongTipWrapsAndAShortOneStaysOnOneLine)
{
    ReadableToolTips filter;
    qApp->installEventFilter(&filter);
    // Wider than 80 characters, narrower than the screen: Qt would show it on one line.
    const QString longTip = QStringLiteral("Only copy or move the files lying directly inside the sources; folders "
                                           "stay where they are, whatever the <mode>.");
    const struct
    {
        QString tip;
        bool wraps;
    } cases[] = {{longTip, true}, {QStringLiteral("Current progress.."), false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tip.toStdString());
        QLabel owner(QStringLiteral("hover here"));
        owner.setToolTip(c.tip);
        owner.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
        QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), owner.mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(&owner, &help);

        QWidget* tip = ShownTip();
        ASSERT_NE(tip, nullptr);
        const QFontMetrics metrics(tip->font());
        EXPECT_LE(tip->width(), metrics.averageCharWidth() * 80 + 2 * metrics.height());
        EXPECT_EQ(tip->height() > 2 * metrics.lineSpacing(), c.wraps);
        EXPECT_EQ(QToolTip::text().contains(QStringLiteral("&lt;mode&gt;")), c.wraps); // shown as typed, not as markup
        EXPECT_EQ(owner.toolTip(), c.tip);
        QToolTip::hideText();
    }
    qApp->removeEventFilter(&filter);
}

} // namespace
} // namespace karvel::test
