#include "gui/controls/SvgPicture.h"
#include "gui/controls/WindowFont.h"
#include "gui/wizard/MainWindow.h"

#include <QApplication>
#include <clocale>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    // Qt has set the locale from the environment; the statistics group digits by it.
    std::setlocale(LC_ALL, "");
    QApplication::setApplicationName(QStringLiteral("Karvel"));
    QApplication::setDesktopFileName(QStringLiteral("karvel"));
    QApplication::setWindowIcon(karvel::ProgramIcon());
    QApplication::setFont(karvel::WindowFont());
    karvel::MainWindow window;
    window.show();
    return app.exec();
}
