#pragma once

// A line of text shown as a web-style link: highlighted (and underlined) under the pointer, a
// left click opens its URL, optionally minimising or closing the window that holds it. With
// OverrideClick the link opens nothing and the holder acts on MouseUp instead.

#include "gui/controls/Colours.h"

#include <QTimer>
#include <QWidget>
#include <functional>

class QLabel;

namespace karvel {

// A window rectangle in screen pixels, right and bottom exclusive.
struct ScreenRect
{
    int left, top, right, bottom;
};
// The pointer is over the control only strictly inside: its left and top border pixels are out.
constexpr bool PointerStrictlyInside(const ScreenRect& r, int x, int y)
{
    return r.left < x && x < r.right && r.top < y && y < r.bottom;
}
// Every "{app}" replaced by the program's directory without a trailing "/".
QString SubstituteAppDirectory(QString url, QString appDirectory);

// What a placed link is loaded with; what its window does not give takes these defaults,
// which are not a new link's own (a loaded link hovers white and uses the 8-point font).
struct HyperLinkProperties
{
    QString Caption = QStringLiteral("Pellory HyperLink");
    QString ToolTipText;
    QString URL;
    bool OverrideClick = false;
    bool MinimiseOnClick = false;
    bool CloseOnClick = false;
    int MouseOutCheckDelay = 50;
    ColourValue BackColor = kButtonFace;
    ColourValue HilightColour = 0xFFFFFF;
    ColourValue LinkColour = 0xFF0000;
    bool Underlined = false;
    bool UnderlinedHilight = true;
};

class HyperLink final : public QWidget
{
    Q_OBJECT
public:
    // opener hands a path or address to the desktop; the window's shell opener by default.
    explicit HyperLink(QWidget* parent = nullptr, std::function<void(const QString&)> opener = {});

    QString Caption() const;
    void SetCaption(const QString& caption);
    QString URL() const { return m_url; }
    void SetURL(const QString& url);
    bool OverrideClick() const { return m_overrideClick; }
    void SetOverrideClick(bool value);
    bool MinimiseOnClick() const { return m_minimiseOnClick; }
    void SetMinimiseOnClick(bool value);
    bool CloseOnClick() const { return m_closeOnClick; }
    void SetCloseOnClick(bool value);
    int MouseOutCheckDelay() const { return m_mouseOutTimer.interval(); }
    void SetMouseOutCheckDelay(int milliseconds);
    ColourValue BackColor() const { return m_backColor; }
    void SetBackColor(ColourValue colour);
    ColourValue HilightColour() const { return m_hilightColour; }
    void SetHilightColour(ColourValue colour);
    ColourValue LinkColour() const { return m_linkColour; }
    void SetLinkColour(ColourValue colour);
    bool Underlined() const { return m_underlined; }
    void SetUnderlined(bool value);
    bool UnderlinedHilight() const { return m_underlinedHilight; }
    void SetUnderlinedHilight(bool value);
    QString ToolTip() const;
    void SetToolTip(const QString& tip);
    void Refresh() { update(); }
    // What a left click, Enter or Space does (assistive technology's "press" as well).
    void Activate();

    void ReadProperties(const HyperLinkProperties& stored);

    QLabel* Label() const { return m_label; }
    bool Hovering() const { return m_hovering; }
    // The pointer's screen position; replaceable for tests.
    void SetPointerSource(std::function<QPoint()> source) { m_pointer = std::move(source); }

signals:
    // Button 1 left, 2 right, 4 middle; shift 1 Shift, 2 Ctrl, 4 Alt; position over the text.
    void MouseUp(int button, int shift, float x, float y);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // Reached with Tab; Enter or Space act as a left click, and the focus shows as underline.
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void Refit();
    void PointerMoved();
    void CheckMouseOut();
    void ButtonReleased(int button, int shift, QPointF position);
    void SetTextColour(ColourValue colour);
    void SetLabelUnderline(bool underline);

    QLabel* m_label;
    QTimer m_mouseOutTimer;
    std::function<void(const QString&)> m_opener;
    std::function<QPoint()> m_pointer;
    QString m_url;
    bool m_overrideClick = false;
    bool m_minimiseOnClick = false;
    bool m_closeOnClick = false;
    ColourValue m_backColor = kButtonFace;
    ColourValue m_hilightColour = kLinkHilight;
    ColourValue m_linkColour = 0xFF0000;
    bool m_underlined = false;
    bool m_underlinedHilight = true;
    bool m_hovering = false;
    bool m_refitting = false;
};

} // namespace karvel
