#pragma once

// The windows' font: Tahoma where it is installed, otherwise the closest free face at the
// same point size (DejaVu Sans Condensed, then DejaVu Sans).

#include <QFont>

namespace karvel {

QFont WindowFont(double pointSize = 8.25, bool bold = false);

} // namespace karvel
