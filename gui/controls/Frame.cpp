#include "gui/controls/Frame.h"

#include <QEvent>
#include <QPainter>

namespace karvel {

Frame::Frame(const QString& caption, QWidget* parent)
    : QWidget(parent), m_caption(caption), m_shown(QString(caption).remove(QLatin1Char('&')))
{
}

void Frame::SetBuddy(QWidget* buddy)
{
    m_buddy = buddy;
    // The caption names the buddy for assistive technology too, as a label names its buddy.
    if (buddy->accessibleName().isEmpty())
        buddy->setAccessibleName(m_shown);
    if (m_shortcut != 0)
        releaseShortcut(m_shortcut);
    // Window-wide, as a label's mnemonic: a frame on a hidden page does not answer it.
    m_shortcut = Mnemonic().isEmpty() ? 0 : grabShortcut(Mnemonic());
}

bool Frame::event(QEvent* event)
{
    if (event->type() == QEvent::Shortcut && m_buddy != nullptr) {
        m_buddy->setFocus(Qt::ShortcutFocusReason);
        return true;
    }
    return QWidget::event(event);
}

void Frame::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QFontMetrics metrics = fontMetrics();
    const int top = m_caption.isEmpty() ? 0 : metrics.height() / 2;
    const QRect box(0, top, width() - 2, height() - top - 2);
    painter.setPen(palette().color(QPalette::Dark));
    painter.drawRect(box);
    painter.setPen(palette().color(QPalette::Light));
    painter.drawRect(box.translated(1, 1));
    if (m_caption.isEmpty())
        return;
    const QRect text(8, 0, metrics.horizontalAdvance(m_shown) + 4, metrics.height());
    painter.fillRect(text, palette().color(QPalette::Window));
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    painter.drawText(text, Qt::AlignCenter | Qt::TextShowMnemonic, m_caption);
}

} // namespace karvel
