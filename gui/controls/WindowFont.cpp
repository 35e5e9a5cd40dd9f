/*
 * Derives the windows' font from the application's default font and measures how much larger it
 * renders than the designed face, so the layout can be scaled to match. WindowFont scales the
 * default font by the ratio of a requested size to the designed point size. DesignedFont builds
 * the reference face. LayoutScaleFor compares the two faces by line height and by the width of a
 * sample line, then caps the result at what the screen can hold. LayoutScale keeps that figure in
 * function-local statics and measures again only when the font or the screen's available size
 * changes.
 */
#include "gui/controls/WindowFont.h"

#include "gui/Twips.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QScreen>
#include <algorithm>

namespace karvel {
namespace {

// Every letter once, so that the width compares whole faces rather than one glyph.
const QString kSample = QStringLiteral("The quick brown fox jumps over the lazy dog. PACK MY BOX WITH 5 DOZEN JUGS");

} // namespace

QFont WindowFont(double pointSize, bool bold)
{
    QFont font = QGuiApplication::font();
    const double factor = pointSize / kDesignedPointSize;
    // A font set in pixels reports no point size, so the factor goes to its pixel size instead,
    // rounded and kept at least 1. For example, 9 pt against 8.25 gives a factor of about 1.09, so
    // a 12 px font becomes 13 px.
    if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * factor);
    else if (font.pixelSize() > 0)
        font.setPixelSize(std::max(1, static_cast<int>(font.pixelSize() * factor + 0.5)));
    font.setBold(bold);
    return font;
}

QFont DesignedFont()
{
    QFont font;
    if (QFontDatabase::hasFamily(QStringLiteral("Tahoma"))) {
        font.setFamily(QStringLiteral("Tahoma"));
    } else {
        font.setFamily(QStringLiteral("DejaVu Sans"));
        font.setStretch(QFont::SemiCondensed);
    }
    font.setPointSizeF(kDesignedPointSize);
    return font;
}

double LayoutScaleFor(const QFont& desktop, QSize room)
{
    const QFontMetricsF designed(DesignedFont());
    const QFontMetricsF shown(desktop);
    // Both ratios are above 1 when the desktop face renders larger than the designed one.
    const double taller = shown.height() / designed.height();
    const double wider = shown.horizontalAdvance(kSample) / designed.horizontalAdvance(kSample);
    // A frame's borders and title bar, which the window manager adds.
    constexpr double kFrameWidth = 16, kFrameHeight = 64;
    // The screen's room less the frame, converted to twips, against the main window's designed
    // twips; the smaller of the two ratios keeps both the width and the height on the screen.
    const double fits = std::min((room.width() - kFrameWidth) * kTwipsPerPixel / kMainWindowWidthTwips,
                                 (room.height() - kFrameHeight) * kTwipsPerPixel / kMainWindowHeightTwips);
    // For example, taller 1.2, wider 1.1 and fits 1.05 give 1.05; a screen too small even for the
    // designed size still gives 1.
    return std::max(1.0, std::min(std::max(taller, wider), fits));
}

double LayoutScale()
{
    // Asked for every placed control: measured again only when the desktop font changed.
    static QFont measured;
    static QSize measuredRoom;
    static double scale = 0;
    const QFont desktop = WindowFont();
    const QScreen* screen = QGuiApplication::primaryScreen();
    // With no screen the room is taken as 65536 pixels each way, so the screen cap never binds.
    const QSize room = screen ? screen->availableSize() : QSize(1 << 16, 1 << 16);
    // A scale of 0 marks the first call; after that, a change in either the font or the room
    // measures again.
    if (scale == 0 || !(desktop == measured) || room != measuredRoom) {
        measured = desktop;
        measuredRoom = room;
        scale = LayoutScaleFor(desktop, room);
    }
    return scale;
}

} // namespace karvel
