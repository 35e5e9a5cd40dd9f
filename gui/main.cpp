#include "about/AboutWindow.h"
#include "controls/SvgPicture.h"
#include "system/DesktopShell.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setWindowIcon(karvel::ProgramIcon());
    QApplication::setDesktopFileName(QStringLiteral("karvel"));
    const QString site = QStringLiteral("https://karvel.example.org");
    karvel::AboutWindow about(nullptr, {site + QLatin1Char('/'), site + QStringLiteral("/forum"), {}, {}},
                              karvel::OpenWithDesktop);
    about.show();
    return app.exec();
}
