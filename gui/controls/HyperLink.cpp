/*
 * Shows its caption in a child QLabel, and that label is what the user sees: the control sizes
 * itself around the label, watches the label's mouse moves and releases through an event filter,
 * and sets the label's palette and font to show colour and underline. The first pointer move
 * paints the highlight and starts a polling timer. On each tick CheckMouseOut compares the global
 * pointer with the control's screen rectangle and restores the link colour once the pointer is
 * out. Left clicks, Enter, Space and Activate all go through ButtonReleased, which opens the URL
 * unless OverrideClick is set, and which always emits MouseUp.
 */
#include "gui/controls/HyperLink.h"

#include "gui/controls/AccessibleControls.h"
#include "gui/controls/WindowFont.h"
#include "gui/system/DesktopShell.h"

#include <QCoreApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>

namespace karvel {
namespace {

// Maps Qt's button to MouseUp's numbering; any other button, such as a side button, gives 0 and so
// never opens the link.
int ButtonNumber(Qt::MouseButton button)
{
    switch (button) {
    case Qt::LeftButton:
        return 1;
    case Qt::RightButton:
        return 2;
    case Qt::MiddleButton:
        return 4;
    default:
        return 0;
    }
}

// Ctrl with Shift gives 2 | 1 = 3; Meta and other modifiers are not counted.
int ShiftState(Qt::KeyboardModifiers modifiers)
{
    return (modifiers & Qt::ShiftModifier ? 1 : 0) | (modifiers & Qt::ControlModifier ? 2 : 0) |
           (modifiers & Qt::AltModifier ? 4 : 0);
}

} // namespace

QString SubstituteAppDirectory(QString url, QString appDirectory)
{
    // Only one trailing slash is removed, so "/opt/prog/" with "{app}/help.html" gives
    // "/opt/prog/help.html".
    if (appDirectory.endsWith(QLatin1Char('/')))
        appDirectory.chop(1);
    return url.replace(QStringLiteral("{app}"), appDirectory, Qt::CaseSensitive);
}

HyperLink::HyperLink(QWidget* parent, std::function<void(const QString&)> opener)
    : QWidget(parent), m_label(new QLabel(this)), m_opener(std::move(opener)), m_pointer([] { return QCursor::pos(); })
{
    InstallAccessibleControls();
    // An empty opener falls back to OpenWithDesktop, so m_opener is set whenever a click calls it.
    if (!m_opener)
        m_opener = OpenWithDesktop;
    m_label->setFont(WindowFont(8.25));
    m_label->setCursor(Qt::PointingHandCursor);
    m_label->setMouseTracking(true);
    m_label->setAutoFillBackground(true);
    // The label covers the text area, so the control sees mouse events only through this filter;
    // the mouse tracking set above makes moves arrive without a pressed button.
    m_label->installEventFilter(this);
    m_label->move(2, -1);
    setFocusPolicy(Qt::StrongFocus);
    m_mouseOutTimer.setInterval(50);
    connect(&m_mouseOutTimer, &QTimer::timeout, this, &HyperLink::CheckMouseOut);
    // Pushes the default colours into the label's palette, which the member initialisers alone do
    // not reach.
    SetBackColor(m_backColor);
    SetTextColour(m_linkColour);
    SetCaption(QStringLiteral("-- Link --"));
}

QString HyperLink::Caption() const
{
    return m_label->text();
}

void HyperLink::SetCaption(const QString& caption)
{
    m_label->setText(caption);
    Refit();
}

void HyperLink::SetURL(const QString& url)
{
    m_url = url;
}

void HyperLink::SetOverrideClick(bool value)
{
    m_overrideClick = value;
}

void HyperLink::SetMinimiseOnClick(bool value)
{
    m_minimiseOnClick = value;
}

void HyperLink::SetCloseOnClick(bool value)
{
    m_closeOnClick = value;
}

void HyperLink::SetMouseOutCheckDelay(int milliseconds)
{
    m_mouseOutTimer.setInterval(milliseconds);
}

void HyperLink::SetBackColor(ColourValue colour)
{
    m_backColor = colour;
    QPalette palette = m_label->palette();
    // The value is resolved against the control's palette and stored on the label, which fills its
    // background from it.
    palette.setColor(QPalette::Window, ColourFromValue(colour, this->palette()));
    m_label->setPalette(palette);
}

void HyperLink::SetHilightColour(ColourValue colour)
{
    m_hilightColour = colour;
}

void HyperLink::SetLinkColour(ColourValue colour)
{
    m_linkColour = colour;
    SetTextColour(colour);
}

void HyperLink::SetUnderlined(bool value)
{
    m_underlined = value;
    SetLabelUnderline(value);
}

void HyperLink::SetUnderlinedHilight(bool value)
{
    m_underlinedHilight = value;
}

QString HyperLink::ToolTip() const
{
    return m_label->toolTip();
}

void HyperLink::SetToolTip(const QString& tip)
{
    m_label->setToolTip(tip);
}

void HyperLink::ReadProperties(const HyperLinkProperties& stored)
{
    const QString& caption = stored.Caption;
    const QString& tip = stored.ToolTipText;
    m_url = stored.URL;
    m_overrideClick = stored.OverrideClick;
    m_minimiseOnClick = stored.MinimiseOnClick;
    m_closeOnClick = stored.CloseOnClick;
    const int delay = stored.MouseOutCheckDelay;
    m_backColor = stored.BackColor;
    m_hilightColour = stored.HilightColour;
    m_linkColour = stored.LinkColour;
    m_underlined = stored.Underlined;
    m_underlinedHilight = stored.UnderlinedHilight;

    // The fields above were assigned directly rather than through the setters; from here they are
    // applied to the label in one pass.
    QPalette palette = m_label->palette();
    palette.setColor(QPalette::Window, ColourFromValue(m_backColor, this->palette()));
    m_label->setPalette(palette);
    m_label->setText(caption);
    m_label->setToolTip(tip);
    SetTextColour(m_linkColour);
    m_mouseOutTimer.setInterval(delay);
    // A fresh font replaces the label's, so any focus or hover underline from before loading is
    // dropped unless Underlined is set.
    QFont font = WindowFont(8);
    font.setUnderline(m_underlined);
    m_label->setFont(font);
    Refit();
}

void HyperLink::Refit()
{
    // Three pixels wider and one lower than the text, which sits 2 px in and 1 px up.
    m_label->adjustSize();
    // A label that adjusts to 60×14 gives a 63×13 control.
    const QSize fitted(m_label->width() + 3, m_label->height() - 1);
    // The size check ends the recursion: the resize re-enters resizeEvent, which then finds the
    // size already fitted.
    if (size() != fitted)
        resize(fitted);
}

void HyperLink::resizeEvent(QResizeEvent*)
{
    // A resize from outside is snapped back to the size fitted around the label's text.
    Refit();
}

void HyperLink::Activate()
{
    // Acts as a plain left click at the origin: it opens the URL and emits MouseUp(1, 0, 0, 0).
    ButtonReleased(1, 0, QPointF(0, 0));
}

void HyperLink::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
        // Modifiers held with the key are passed on, so Ctrl+Enter gives shift 2.
        ButtonReleased(1, ShiftState(event->modifiers()), QPointF(0, 0));
        return;
    }
    QWidget::keyPressEvent(event);
}

void HyperLink::focusInEvent(QFocusEvent* event)
{
    SetLabelUnderline(true);
    QWidget::focusInEvent(event);
}

void HyperLink::focusOutEvent(QFocusEvent* event)
{
    // A link that Underlined marks keeps its underline after the focus leaves.
    if (!m_underlined)
        SetLabelUnderline(false);
    QWidget::focusOutEvent(event);
}

bool HyperLink::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_label) {
        if (event->type() == QEvent::MouseMove) {
            PointerMoved();
        } else if (event->type() == QEvent::MouseButtonRelease) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            // The release is consumed so the label never handles it; the position is in the
            // label's coordinates.
            ButtonReleased(ButtonNumber(mouse->button()), ShiftState(mouse->modifiers()), mouse->position());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void HyperLink::PointerMoved()
{
    if (m_underlinedHilight && !m_label->font().underline())
        SetLabelUnderline(true);
    // While the timer runs the hover is already shown, so later moves leave the colour alone.
    if (m_mouseOutTimer.isActive())
        return;
    SetTextColour(m_hilightColour);
    if (!m_hovering) {
        m_mouseOutTimer.start();
        m_hovering = true;
    }
}

void HyperLink::CheckMouseOut()
{
    const QPoint topLeft = mapToGlobal(QPoint(0, 0));
    // A control at (100, 200), 63×13 in size, spans 100..163 by 200..213; a pointer at x = 100
    // counts as out.
    const ScreenRect window{topLeft.x(), topLeft.y(), topLeft.x() + width(), topLeft.y() + height()};
    const QPoint pointer = m_pointer();
    if (PointerStrictlyInside(window, pointer.x(), pointer.y()))
        return;
    // Stopping the timer and clearing m_hovering together lets the next move start a new hover.
    m_mouseOutTimer.stop();
    m_hovering = false;
    SetTextColour(m_linkColour);
    if (m_underlinedHilight && !m_underlined)
        SetLabelUnderline(false);
}

void HyperLink::ButtonReleased(int button, int shift, QPointF position)
{
    // Only the left button acts; every button still reaches MouseUp below.
    if (button == 1) {
        SetTextColour(m_linkColour);
        if (m_underlinedHilight)
            SetLabelUnderline(false);
        if (!m_overrideClick) {
            // The substituted URL is stored back, so URL() afterwards returns it with the
            // program's directory filled in.
            SetURL(SubstituteAppDirectory(m_url, QCoreApplication::applicationDirPath()));
            QWidget* holder = window();
            // Minimising is skipped when the window will close or has no minimise button, and it
            // happens before the opener runs.
            if (!m_closeOnClick && m_minimiseOnClick && holder->windowFlags().testFlag(Qt::WindowMinimizeButtonHint))
                holder->showMinimized();
            m_opener(m_url);
            // Closed once this handler has returned, so the link outlives its own MouseUp.
            if (m_closeOnClick)
                QMetaObject::invokeMethod(holder, &QWidget::close, Qt::QueuedConnection);
        }
    }
    emit MouseUp(button, shift, static_cast<float>(position.x()), static_cast<float>(position.y()));
}

void HyperLink::SetTextColour(ColourValue colour)
{
    // The link's colour reads against its own background, whatever the theme makes of that.
    QPalette palette = m_label->palette();
    // Both colours are resolved against the control's palette before Readable chooses the label's
    // text colour.
    const QColor behind = ColourFromValue(m_backColor, this->palette());
    palette.setColor(QPalette::WindowText, Readable(ColourFromValue(colour, this->palette()), behind));
    m_label->setPalette(palette);
}

void HyperLink::SetLabelUnderline(bool underline)
{
    QFont font = m_label->font();
    font.setUnderline(underline);
    m_label->setFont(font);
}

} // namespace karvel
