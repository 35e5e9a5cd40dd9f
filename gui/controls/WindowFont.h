#pragma once

// The windows' font is the desktop's: the designed 8.25 pt stands for the desktop font's own
// size, and the windows' twips grow with it (LayoutScale), so that a larger desktop font gets
// a larger window of the same proportions rather than clipped captions.

#include <QFont>
#include <QSize>

namespace karvel {

inline constexpr double kDesignedPointSize = 8.25;

// The desktop font, bold or not, scaled by pointSize against the designed size: the About
// box's 9 pt title comes out a little larger than the desktop font, as designed.
QFont WindowFont(double pointSize = kDesignedPointSize, bool bold = false);

// The face the windows were designed in: Tahoma at 8.25 pt where it is installed, otherwise
// the closest free face (DejaVu Sans Condensed).
QFont DesignedFont();

// How much larger than designed the windows are laid out: the desktop font's line height or
// its average width against the designed font's, whichever is larger, but no larger than keeps
// the main window with its frame on the screen, and never below 1 (the designed size stays
// the smallest).
double LayoutScale();
// room: the screen's available size in logical pixels.
double LayoutScaleFor(const QFont& desktop, QSize room);

} // namespace karvel
