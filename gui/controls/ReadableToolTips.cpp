/*
 * An application-wide filter shows each plain widget tooltip in rich-text form as it appears,
 * leaving the widget's own tip unchanged.
 */
#include "gui/controls/ReadableToolTips.h"

#include <QCoreApplication>
#include <QHelpEvent>
#include <QTextDocument>
#include <QToolTip>
#include <QWidget>

namespace karvel {

void ReadableToolTips::Install()
{
    QCoreApplication* application = QCoreApplication::instance();
    application->installEventFilter(new ReadableToolTips(application));
}

bool ReadableToolTips::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::ToolTip || !watched->isWidgetType())
        return false;
    auto* widget = static_cast<QWidget*>(watched);
    const QString tip = widget->toolTip();
    if (tip.isEmpty() || Qt::mightBeRichText(tip))
        return false; // the event goes on to the widget, or up to its parent
    QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(),
                       Qt::convertFromPlainText(tip, Qt::WhiteSpaceNormal), widget, QRect(), widget->toolTipDuration());
    // Returning true stops Qt from also showing the unwrapped tip.
    return true;
}

} // namespace karvel
