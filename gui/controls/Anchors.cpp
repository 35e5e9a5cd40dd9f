/*
 * Records each added child's geometry with its follow flags and re-places every child from that
 * record whenever the parent is resized, by how far the parent has grown since construction.
 * Children destroyed since being added are skipped through their guarded pointers.
 */
#include "gui/controls/Anchors.h"

#include <QEvent>
#include <QWidget>
#include <algorithm>

namespace karvel {

Anchors::Anchors(QWidget* parent) : QObject(parent), m_parent(parent), m_laidSize(parent->size())
{
    // The parent's resize events are the only trigger; Add places nothing itself.
    parent->installEventFilter(this);
}

void Anchors::Add(QWidget* child, unsigned follow)
{
    // The geometry at the moment of Add becomes the laid place, so a child must be placed before
    // it is added.
    m_entries.push_back({child, child->geometry(), follow});
}

bool Anchors::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_parent && event->type() == QEvent::Resize)
        Apply();
    return QObject::eventFilter(watched, event);
}

void Anchors::Apply()
{
    // From the laid-out places every time, so that growing and shrinking back leave no drift.
    const int wider = m_parent->width() - m_laidSize.width();
    const int taller = m_parent->height() - m_laidSize.height();
    for (const Entry& entry : m_entries) {
        if (!entry.child)
            continue;
        QRect place = entry.laid;
        if (entry.follow & kMoveRight)
            place.translate(wider, 0);
        if (entry.follow & kMoveDown)
            place.translate(0, taller);
        if (entry.follow & kGrowWide)
            place.setWidth(std::max(0, place.width() + wider));
        if (entry.follow & kGrowTall)
            place.setHeight(std::max(0, place.height() + taller));
        entry.child->setGeometry(place);
    }
}

} // namespace karvel
