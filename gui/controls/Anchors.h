#pragma once

// Keeps controls against their parent's right and bottom edges as the parent grows beyond the
// size it was laid out at: a control follows with its left or top edge (it moves), with its
// right or bottom edge (it stretches), or both. What does not follow stays where it was laid.

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <vector>

class QWidget;

namespace karvel {

enum Follow : unsigned
{
    kMoveRight = 1, // keeps its distance from the right edge
    kMoveDown = 2,  // keeps its distance from the bottom edge
    kGrowWide = 4,  // takes every pixel the parent grows wider by
    kGrowTall = 8,  // takes every pixel the parent grows taller by
    kFill = kGrowWide | kGrowTall,
};

class Anchors final : public QObject
{
    Q_OBJECT
public:
    // parent's present size is the one its controls were laid out at.
    explicit Anchors(QWidget* parent);

    // child (of parent) as it is placed now.
    void Add(QWidget* child, unsigned follow);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Apply();

    struct Entry
    {
        QPointer<QWidget> child;
        QRect laid;
        unsigned follow;
    };
    QWidget* m_parent;
    QSize m_laidSize;
    std::vector<Entry> m_entries;
};

} // namespace karvel
