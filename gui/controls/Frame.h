#pragma once

// A frame: an etched rectangle whose caption sits in its top line. Children are placed
// relative to the frame's own top-left corner, the caption's band included. A caption may
// carry a mnemonic ("&Destination"): Alt and its letter move the focus to the frame's buddy,
// which the caption names.

#include <QKeySequence>
#include <QPointer>
#include <QWidget>

namespace karvel {

class Frame final : public QWidget
{
    Q_OBJECT
public:
    explicit Frame(const QString& caption, QWidget* parent = nullptr);
    QString Caption() const { return m_shown; } // as drawn, without the mnemonic's "&"
    QKeySequence Mnemonic() const { return QKeySequence::mnemonic(m_caption); }
    QWidget* Buddy() const { return m_buddy; }
    void SetBuddy(QWidget* buddy);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_caption;
    QString m_shown;
    QPointer<QWidget> m_buddy;
    int m_shortcut = 0;
};

} // namespace karvel
