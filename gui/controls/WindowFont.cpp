#include "gui/controls/WindowFont.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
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

double LayoutScaleFor(const QFont& desktop)
{
    const QFontMetricsF designed(DesignedFont());
    const QFontMetricsF shown(desktop);
    const double taller = shown.height() / designed.height();
    const double wider = shown.horizontalAdvance(kSample) / designed.horizontalAdvance(kSample);
    return std::max({1.0, taller, wider});
}

double LayoutScale()
{
    // Asked for every placed control: measured again only when the desktop font changed.
    static QFont measured;
    static double scale = 0;
    const QFont desktop = WindowFont();
    if (scale == 0 || !(desktop == measured)) {
        measured = desktop;
        scale = LayoutScaleFor(desktop);
    }
    return scale;
}

} // namespace karvel
