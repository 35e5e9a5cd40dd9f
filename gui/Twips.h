#pragma once

// The windows are laid out in twips, 15 to the logical pixel at the designed font, and grow
// with the desktop's font (LayoutScale); Qt scales logical pixels to the screen's pixel ratio
// by itself. The drawn controls work in plain pixels.

#include "gui/controls/WindowFont.h"

#include <QRect>
#include <QSize>

namespace karvel {

inline constexpr int kTwipsPerPixel = 15;

// The main window's designed size, the largest of the windows: the layout keeps it on the
// screen. 5760 high as designed, and the rows the options page added since.
inline constexpr int kMainWindowWidthTwips = 6555;
inline constexpr int kMainWindowHeightTwips = 7035;

// A length of the layout, in logical pixels.
inline int Px(int twips)
{
    return static_cast<int>(twips * LayoutScale() / kTwipsPerPixel);
}

// Left, top, width, height in twips. The right and bottom edges are scaled themselves, so that
// controls designed edge to edge stay so.
inline QRect TwipRect(int left, int top, int width, int height)
{
    return {Px(left), Px(top), Px(left + width) - Px(left), Px(top + height) - Px(top)};
}

inline QSize TwipSize(int width, int height)
{
    return {Px(width), Px(height)};
}

} // namespace karvel
