/*
 * Renders a named SVG from the program's resources, stretched over the widget, and draws a focus
 * frame while it has focus. It emits Clicked for a left click or, once made keyboard reachable,
 * for Enter or Space. ProgramIcon renders the program's own SVG at seven square sizes into one
 * icon.
 */
#include "gui/controls/SvgPicture.h"

#include "gui/controls/AccessibleControls.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFocusRect>

namespace karvel {

SvgPicture::SvgPicture(const QString& name, QWidget* parent)
    : QWidget(parent), m_renderer(QStringLiteral(":/karvel/") + name)
{
    InstallAccessibleControls();
}

void SvgPicture::MakeKeyboardReachable(const QString& accessibleName)
{
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(accessibleName);
}

void SvgPicture::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    m_renderer.render(&painter, QRectF(rect()));
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
}

void SvgPicture::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    // A picture never made reachable passes these keys on to its parent.
    if (focusPolicy() != Qt::NoFocus && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space)) {
        emit Clicked();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SvgPicture::mouseReleaseEvent(QMouseEvent* event)
{
    // A click: the left button released over the picture it was pressed on.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit Clicked();
    QWidget::mouseReleaseEvent(event);
}

QIcon ProgramIcon()
{
    QIcon icon;
    QSvgRenderer renderer(QStringLiteral(":/karvel/karvel.svg"));
    // Each size is rendered afresh from the vector drawing on a transparent square, so the icon
    // holds a sharp image at every listed size.
    for (int side : {16, 24, 32, 48, 64, 128, 256}) {
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace karvel
