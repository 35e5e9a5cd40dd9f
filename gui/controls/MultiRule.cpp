/*
 * Lays out and paints an etched rule. LayoutRule, given the control's size in twips, moves some
 * end points of the two lines. paintEvent converts each line back to pixels and draws the shadow
 * line first, then the highlight. Layout runs on each resize and each orientation change.
 */
#include "gui/controls/MultiRule.h"

#include "gui/Twips.h"
#include "gui/controls/Colours.h"

#include <QPainter>

namespace karvel {
namespace {

void LayoutHorizontal(RuleLines& lines, int width)
{
    // Highlight at 20 twips, shadow at 0, both reaching the full width; the shadow's x1 keeps its
    // earlier value.
    lines.hiLite.y1 = 20;
    lines.loLite.y1 = 0;
    lines.hiLite.y2 = lines.hiLite.y1;
    lines.loLite.y2 = lines.loLite.y1;
    lines.hiLite.x1 = 0;
    lines.hiLite.x2 = width;
    lines.loLite.x2 = width;
}

void LayoutVertical(RuleLines& lines, int height)
{
    lines.hiLite.y1 = 30;
    lines.hiLite.x1 = 20;
    lines.hiLite.x2 = 20;
    lines.loLite.x1 = 2;
    lines.loLite.x2 = 2;
    lines.hiLite.y2 = height;
    lines.loLite.y2 = height;
}

} // namespace

void LayoutRule(RuleLines& lines, std::int32_t orientation, int widthTwips, int heightTwips)
{
    // With orientation 0, a square control, say 300 by 300 twips, gets the vertical layout.
    if (orientation == 1 || (orientation == 0 && widthTwips > heightTwips))
        LayoutHorizontal(lines, widthTwips);
    else if (orientation == 0 || orientation == 2)
        LayoutVertical(lines, heightTwips);
}

MultiRule::MultiRule(QWidget* parent) : QWidget(parent)
{
    // Clicks pass through to whatever lies beneath the rule.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    resize(Px(4245), Px(120));
}

void MultiRule::SetOrientation(std::int32_t orientation)
{
    m_orientation = orientation;
    Layout();
}

void MultiRule::Layout()
{
    LayoutRule(m_lines, m_orientation, width() * kTwipsPerPixel, height() * kTwipsPerPixel);
    update();
}

void MultiRule::resizeEvent(QResizeEvent*)
{
    Layout();
}

void MultiRule::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), ColourFromValue(kButtonFace, palette()));
    const auto draw = [&](const RuleLine& line, ColourValue colour) {
        painter.setPen(QPen(ColourFromValue(colour, palette()), 1));
        // A line's last point is not drawn, as on the designer's canvas.
        // The rule's twips come from its own pixels: they go back without the layout's scale.
        const QPoint from(line.x1 / kTwipsPerPixel, line.y1 / kTwipsPerPixel);
        const QPoint to(line.x2 / kTwipsPerPixel, line.y2 / kTwipsPerPixel);
        if (from == to)
            return;
        // A line from (0, 1) to (10, 1) steps (1, 0) and draws pixels 0 through 9.
        const QPoint step((to.x() > from.x()) - (to.x() < from.x()), (to.y() > from.y()) - (to.y() < from.y()));
        painter.drawLine(from, to - step);
    };
    draw(m_lines.loLite, kButtonShadow);
    draw(m_lines.hiLite, kButtonHighlight);
}

} // namespace karvel
