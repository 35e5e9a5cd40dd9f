#include "gui/system/DesktopShell.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QRegularExpression>
#include <QUrl>

namespace karvel {
namespace {

bool IsAddress(const QString& target)
{
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:(//|[^/])"));
    return scheme.match(target).hasMatch() && !target.startsWith(QLatin1Char('/'));
}

} // namespace

void OpenWithDesktop(const QString& target)
{
    if (target.isEmpty())
        return;
    const QUrl url = IsAddress(target) ? QUrl(target) : QUrl::fromLocalFile(target);
    QDesktopServices::openUrl(url);
}

QString ChooseFolder(QWidget* owner, const QString& startFolder, const QString& title)
{
    // With no start of its own (no source yet, an empty destination box) the chooser would open
    // in the working directory, which means nothing to someone who started it from a menu.
    const QString start = startFolder.isEmpty() ? QDir::homePath() : startFolder;
    const QString chosen = QFileDialog::getExistingDirectory(owner, title, start, QFileDialog::ShowDirsOnly);
    return chosen.isEmpty() ? QString() : QDir(chosen).absolutePath();
}

} // namespace karvel
