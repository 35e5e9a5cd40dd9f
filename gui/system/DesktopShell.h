#pragma once

// The desktop's own services: open a path or web address with its default handler, and the
// modal folder chooser.

#include <QString>

class QWidget;

namespace karvel {

// A web or mail address opens in its handler, anything else as a local path. Fire and forget:
// a target that cannot be opened is the desktop's to report.
void OpenWithDesktop(const QString& target);

// A modal chooser owned by owner, opening at startFolder: the chosen directory as an absolute
// path, or empty text on cancel.
QString ChooseFolder(QWidget* owner, const QString& startFolder, const QString& title);

} // namespace karvel
