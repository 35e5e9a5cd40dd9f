#pragma once

// The windows are laid out in twips, 15 to the logical pixel; Qt scales logical pixels to the
// screen's pixel ratio by itself.

#include <QRect>

namespace karvel {

inline constexpr int kTwipsPerPixel = 15;

constexpr int Px(int twips)
{
    return twips / kTwipsPerPixel;
}

// Left, top, width, height in twips.
inline QRect TwipRect(int left, int top, int width, int height)
{
    return {Px(left), Px(top), Px(width), Px(height)};
}

} // namespace karvel
