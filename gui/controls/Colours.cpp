#include "gui/controls/Colours.h"

#include <cmath>

namespace karvel {
namespace {

QPalette::ColorRole RoleForSystemColour(unsigned index)
{
    switch (index) {
    case 1: // desktop
        return QPalette::Dark;
    case 2:  // active caption
    case 13: // highlight
        return QPalette::Highlight;
    case 4: // menu
        return QPalette::Window;
    case 5: // window
        return QPalette::Base;
    case 6:  // window frame
    case 21: // 3D dark shadow
        return QPalette::Shadow;
    case 7: // menu text
        return QPalette::WindowText;
    case 8: // window text
        return QPalette::Text;
    case 9:  // caption text
    case 14: // highlighted text
        return QPalette::HighlightedText;
    case 16: // button shadow
        return QPalette::Dark;
    case 17: // grey text
        return QPalette::PlaceholderText;
    case 18: // button text
        return QPalette::ButtonText;
    case 20: // button highlight
        return QPalette::Light;
    case 22: // 3D light
        return QPalette::Midlight;
    case 23: // tooltip text
        return QPalette::ToolTipText;
    case 24: // tooltip background
        return QPalette::ToolTipBase;
    default: // 15, button face (the colour of windows and dialogs), and anything unknown
        return QPalette::Window;
    }
}

} // namespace

QColor ColourFromValue(ColourValue value, const QPalette& palette)
{
    if (value & 0x80000000u)
        return palette.color(QPalette::Active, RoleForSystemColour(value & 0xFFu));
    return QColor(static_cast<int>(value & 0xFFu), static_cast<int>((value >> 8) & 0xFFu),
                  static_cast<int>((value >> 16) & 0xFFu));
}

namespace {

double Luminance(const QColor& colour)
{
    const auto channel = [](double value) {
        return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    const QColor rgb = colour.toRgb();
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) + 0.0722 * channel(rgb.blueF());
}

} // namespace

double ContrastRatio(const QColor& one, const QColor& other)
{
    const double a = Luminance(one), b = Luminance(other);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QColor Readable(const QColor& designed, const QColor& behind)
{
    // On a light background the designed colours stay exactly as designed.
    const bool darkBehind = ContrastRatio(behind, Qt::white) > ContrastRatio(behind, Qt::black);
    if (!darkBehind || ContrastRatio(designed, behind) >= kReadableContrast)
        return designed;
    QColor colour = designed.toHsl();
    const float hue = colour.hslHueF(), saturation = colour.hslSaturationF();
    for (float lightness = colour.lightnessF(); lightness >= 0.0f && lightness <= 1.0f; lightness += 0.02f) {
        colour = QColor::fromHslF(hue, saturation, lightness);
        if (ContrastRatio(colour, behind) >= kReadableContrast)
            return colour;
    }
    return QColor(Qt::white);
}

} // namespace karvel
