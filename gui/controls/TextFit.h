#pragma once

// Keeps captions whole where the window's font runs wider than the designed one: a row of
// controls is widened to its texts, pushing the next control right, and pulled back from the
// right limit when it would pass it. The row's first control keeps its place, so that options
// stay in their column; where the row still does not fit, the widest caption gives way and is
// shortened with an ellipsis. With the designed font nothing moves.

#include <vector>

class QLineEdit;
class QString;
class QWidget;

namespace karvel {

// The width a control's caption needs whole (the widest of a panel's controls); 0 for a
// control without one.
int CaptionWidth(const QWidget* control);

// The width a line edit needs to show text whole, with its frame and margins, as its own size
// hint counts them.
int LineEditWidthFor(const QLineEdit* box, const QString& text);

// row: controls of one parent, left to right; rightLimit in that parent's coordinates.
void FitRow(const std::vector<QWidget*>& row, int rightLimit);

} // namespace karvel
