#include "gui/controls/TextFit.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <algorithm>

namespace karvel {

int CaptionWidth(const QWidget* control)
{
    if (qobject_cast<const QPushButton*>(control))
        return 0; // a push button centres its caption and never needs more than its designed size here
    if (qobject_cast<const QAbstractButton*>(control))
        return control->sizeHint().width();
    if (const auto* label = qobject_cast<const QLabel*>(control))
        return label->wordWrap() ? 0 : label->sizeHint().width();
    int widest = 0;
    for (const QWidget* child : control->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (const int need = CaptionWidth(child); need > 0)
            widest = std::max(widest, child->x() + need);
    }
    return widest;
}

int LineEditWidthFor(const QLineEdit* box, const QString& text)
{
    constexpr int kHorizontalMargin = 2; // QLineEdit's own, on either side of the text
    const QMargins margins = box->textMargins() + box->contentsMargins();
    const int frame = box->hasFrame() ? box->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, box) : 0;
    // Two characters more for the glyphs' side bearings and the caret, which the box keeps room
    // for: with less, a centred text is scrolled to its caret and loses its end.
    return box->fontMetrics().horizontalAdvance(text) + 2 * box->fontMetrics().averageCharWidth() +
           2 * (frame + kHorizontalMargin) + margins.left() + margins.right();
}

void FitRow(const std::vector<QWidget*>& row, int rightLimit)
{
    std::vector<int> left, width;
    for (QWidget* control : row) {
        const int need = CaptionWidth(control);
        width.push_back(std::max(control->width(), need));
        left.push_back(control->x());
        // A plain panel's own controls grow to their captions, also where the panel was
        // designed wide enough for all of them but not for each.
        if (control->metaObject() == &QWidget::staticMetaObject) {
            for (QWidget* child : control->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
                child->resize(std::max(child->width(), CaptionWidth(child)), child->height());
        }
    }
    for (std::size_t i = 1; i < row.size(); ++i)
        left[i] = std::max(left[i], left[i - 1] + width[i - 1] + 1);
    int limit = rightLimit;
    for (std::size_t i = row.size(); i-- > 0;) {
        left[i] = std::min(left[i], limit - width[i]);
        limit = left[i] - 1;
    }
    for (std::size_t i = 0; i < row.size(); ++i)
        row[i]->setGeometry(left[i], row[i]->y(), width[i], row[i]->height());
}

} // namespace karvel
