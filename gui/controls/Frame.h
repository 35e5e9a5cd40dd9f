#pragma once

// A frame: an etched rectangle whose caption sits in its top line. Children are placed
// relative to the frame's own top-left corner, the caption's band included.

#include <QWidget>

namespace karvel {

class Frame final : public QWidget
{
    Q_OBJECT
public:
    explicit Frame(const QString& caption, QWidget* parent = nullptr);
    QString Caption() const { return m_caption; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_caption;
};

} // namespace karvel
