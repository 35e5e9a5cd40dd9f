#include "controls/WindowFont.h"

#include <QStringList>

namespace karvel {

QFont WindowFont(double pointSize, bool bold)
{
    QFont font;
    font.setFamilies(
        {QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("DejaVu Sans")});
    font.setPointSizeF(pointSize);
    font.setBold(bold);
    return font;
}

} // namespace karvel
