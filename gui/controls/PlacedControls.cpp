/*
 * Creates a label in the windows' font, bold on request, placed from twips converted to pixels and
 * sized to its text.
 */
#include "gui/controls/PlacedControls.h"

#include "gui/Twips.h"
#include "gui/controls/WindowFont.h"

namespace karvel {

QLabel* MakeLabel(QWidget* parent, const QString& text, int left, int top, bool bold)
{
    auto* label = new QLabel(text, parent);
    label->setFont(WindowFont(8.25, bold));
    label->move(Px(left), Px(top));
    label->adjustSize();
    return label;
}

} // namespace karvel
