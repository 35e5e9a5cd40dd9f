#pragma once

// A picture control showing one of Karvel's SVG pictures scaled to its own area, sharp at any
// screen pixel ratio.

#include <QIcon>
#include <QSvgRenderer>
#include <QWidget>

namespace karvel {

class SvgPicture final : public QWidget
{
    Q_OBJECT
public:
    // name: a picture of Karvel's resources, such as "karvel.svg".
    explicit SvgPicture(const QString& name, QWidget* parent = nullptr);

    // A picture that acts when clicked is reached with Tab as well, and Enter or Space click it.
    void MakeKeyboardReachable(const QString& accessibleName);

signals:
    void Clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QSvgRenderer m_renderer;
};

// The program's icon, for windows and the desktop.
QIcon ProgramIcon();

} // namespace karvel
