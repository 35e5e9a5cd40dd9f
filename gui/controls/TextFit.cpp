#include "gui/controls/TextFit.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVariant>
#include <algorithm>

namespace karvel {
namespace {

// The whole caption of a button shown shortened, kept on the button for the next fit.
constexpr char kWholeCaption[] = "karvelWholeCaption";

bool IsCaptioned(const QWidget* control)
{
    return qobject_cast<const QAbstractButton*>(control) && !qobject_cast<const QPushButton*>(control);
}

bool IsPanel(const QWidget* control)
{
    return control->metaObject() == &QWidget::staticMetaObject;
}

QString WholeCaption(const QAbstractButton* button)
{
    const QVariant whole = button->property(kWholeCaption);
    return whole.isValid() ? whole.toString() : button->text();
}

// Puts the whole caption back, so that a button is measured by it however an earlier fit left it.
void ShowWhole(QWidget* control)
{
    std::vector<QWidget*> all{control};
    if (IsPanel(control))
        for (QWidget* child : control->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            all.push_back(child);
    for (QWidget* widget : all) {
        auto* button = qobject_cast<QAbstractButton*>(widget);
        if (!button || !button->property(kWholeCaption).isValid())
            continue;
        button->setText(WholeCaption(button));
        button->setProperty(kWholeCaption, QVariant());
    }
}

// Shortens the caption until the button's size hint fits width. The mnemonic stays: underlined
// where its letter is still shown, and as the button's shortcut in any case. Assistive
// technology keeps the whole caption.
void ShortenCaption(QAbstractButton* button, int width)
{
    if (button->sizeHint().width() <= width)
        return;
    const QString whole = button->text();
    const QKeySequence mnemonic = QKeySequence::mnemonic(whole);
    QString plain = whole;
    const qsizetype marker = plain.indexOf(QLatin1Char('&'));
    plain.remove(QLatin1Char('&'));
    const int chrome = button->sizeHint().width() - button->fontMetrics().horizontalAdvance(plain);
    for (int room = width - chrome; room > 0; --room) {
        QString shown = button->fontMetrics().elidedText(plain, Qt::ElideRight, room);
        if (marker >= 0 && marker < shown.size() - 1)
            shown.insert(marker, QLatin1Char('&'));
        button->setText(shown);
        if (button->sizeHint().width() <= width)
            break;
    }
    button->setShortcut(mnemonic);
    button->setProperty(kWholeCaption, whole);
    if (button->accessibleName().isEmpty())
        button->setAccessibleName(plain);
}

// A panel narrower than its controls' captions shortens each that passes its edge.
void ShortenCaptions(QWidget* control, int width)
{
    if (auto* button = qobject_cast<QAbstractButton*>(control); button && IsCaptioned(button)) {
        ShortenCaption(button, width);
        return;
    }
    if (!IsPanel(control))
        return;
    for (QWidget* child : control->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (auto* button = qobject_cast<QAbstractButton*>(child); button && IsCaptioned(button)) {
            const int room = width - child->x();
            ShortenCaption(button, room);
            child->resize(std::min(child->width(), room), child->height());
        }
    }
}

// Lefts for the row's widths: pushed right past their neighbours, pulled back from the limit.
std::vector<int> PlaceRow(std::vector<int> left, const std::vector<int>& width, int rightLimit)
{
    for (std::size_t i = 1; i < left.size(); ++i)
        left[i] = std::max(left[i], left[i - 1] + width[i - 1] + 1);
    int limit = rightLimit;
    for (std::size_t i = left.size(); i-- > 0;) {
        left[i] = std::min(left[i], limit - width[i]);
        limit = left[i] - 1;
    }
    return left;
}

} // namespace

int CaptionWidth(const QWidget* control)
{
    if (qobject_cast<const QPushButton*>(control))
        return 0; // a push button centres its caption and never needs more than its designed size here
    if (const auto* button = qobject_cast<const QAbstractButton*>(control)) {
        const QString shown = button->text();
        const QString whole = WholeCaption(button);
        if (shown == whole)
            return control->sizeHint().width();
        QString plainShown = shown, plainWhole = whole;
        plainShown.remove(QLatin1Char('&'));
        plainWhole.remove(QLatin1Char('&'));
        return control->sizeHint().width() + button->fontMetrics().horizontalAdvance(plainWhole) -
               button->fontMetrics().horizontalAdvance(plainShown);
    }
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
    if (row.empty())
        return;
    std::vector<int> left, width;
    for (QWidget* control : row) {
        ShowWhole(control);
        const int need = CaptionWidth(control);
        width.push_back(std::max(control->width(), need));
        left.push_back(control->x());
        // A plain panel's own controls grow to their captions, also where the panel was
        // designed wide enough for all of them but not for each.
        if (IsPanel(control)) {
            for (QWidget* child : control->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
                child->resize(std::max(child->width(), CaptionWidth(child)), child->height());
        }
    }
    // Short of room, the widest caption gives way, then the next, until the first control
    // stands at its own place again.
    std::vector<int> placed = PlaceRow(left, width, rightLimit);
    for (int shortBy = left.front() - placed.front(); shortBy > 0; shortBy = left.front() - placed.front()) {
        std::size_t widest = row.size();
        for (std::size_t i = 0; i < row.size(); ++i) {
            const bool gives = IsCaptioned(row[i]) || (IsPanel(row[i]) && CaptionWidth(row[i]) > 0);
            if (gives && width[i] > 1 && (widest == row.size() || width[i] > width[widest]))
                widest = i;
        }
        if (widest == row.size())
            break; // nothing left to shorten: the row keeps its order from the right
        width[widest] = std::max(1, width[widest] - shortBy);
        placed = PlaceRow(left, width, rightLimit);
    }
    for (std::size_t i = 0; i < row.size(); ++i) {
        row[i]->setGeometry(placed[i], row[i]->y(), width[i], row[i]->height());
        ShortenCaptions(row[i], width[i]);
    }
}

} // namespace karvel
