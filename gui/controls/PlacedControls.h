#pragma once

// Controls made at their designed place, as every page of the windows makes them.

#include <QLabel>
#include <QRect>
#include <QString>
#include <QWidget>

namespace karvel {

// A control with a caption (button, option, check box) and its tooltip, at place.
template <class Control> Control* MakeControl(QWidget* parent, const QString& text, const QString& tip, QRect place)
{
    auto* control = new Control(text, parent);
    control->setToolTip(tip);
    control->setGeometry(place);
    return control;
}

// A label in the windows' font at left, top (twips), sized to its text.
QLabel* MakeLabel(QWidget* parent, const QString& text, int left, int top, bool bold = false);

} // namespace karvel
