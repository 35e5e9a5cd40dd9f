#include "gui/controls/WindowFont.h"

#include <QFontDatabase>

namespace karvel {

QFont WindowFont(double pointSize, bool bold)
{
    QFont font;
    if (QFontDatabase::hasFamily(QStringLiteral("Tahoma"))) {
        font.setFamily(QStringLiteral("Tahoma"));
    } else {
        // DejaVu Sans Condensed: the semi-condensed face of DejaVu Sans, close to Tahoma's width.
        font.setFamily(QStringLiteral("DejaVu Sans"));
        font.setStretch(QFont::SemiCondensed);
    }
    font.setPointSizeF(pointSize);
    font.setBold(bold);
    return font;
}

} // namespace karvel
