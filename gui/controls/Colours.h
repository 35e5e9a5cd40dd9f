#pragma once

// Colours as 32-bit values: with the top bit set the low byte names a system colour, mapped
// onto the widget's palette; otherwise 0x00BBGGRR, red in the low byte.

#include <QColor>
#include <QPalette>
#include <cstdint>

namespace karvel {

using ColourValue = std::uint32_t;

inline constexpr ColourValue kButtonFace = 0x8000000F;
inline constexpr ColourValue kHighlight = 0x8000000D;
inline constexpr ColourValue kButtonShadow = 0x80000010;
inline constexpr ColourValue kButtonText = 0x80000012;
inline constexpr ColourValue kButtonHighlight = 0x80000014;

constexpr ColourValue Rgb(int red, int green, int blue)
{
    return static_cast<ColourValue>(red | (green << 8) | (blue << 16));
}

// The dark blue of a link under the pointer, in the main window and in About.
inline constexpr ColourValue kLinkHilight = Rgb(0, 0, 175);

QColor ColourFromValue(ColourValue value, const QPalette& palette);

// The contrast of two colours as WCAG counts it, from 1 (the same) to 21 (black on white).
double ContrastRatio(const QColor& one, const QColor& other);

// Body text needs 4.5:1 against what is behind it.
inline constexpr double kReadableContrast = 4.5;

// The designed colour on a light background, or where it reads against the dark one behind it;
// otherwise (a dark theme) the same hue made lighter until it does.
QColor Readable(const QColor& designed, const QColor& behind);

} // namespace karvel
