#include "gui/controls/SvgPicture.h"
#include "gui/controls/WindowFont.h"
#include "gui/wizard/MainWindow.h"

#include <QApplication>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

constexpr const char* kNoDisplay = "karvel: needs a graphical display (DISPLAY or WAYLAND_DISPLAY); "
                                   "karvel-sieve runs without one.\n";

// While the application connects to the display, Qt's own complaints about a missing one
// (several lines, then an abort) become one line and exit status 1.
void StartupMessages(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtFatalMsg) {
        std::fputs(kNoDisplay, stderr);
        std::fflush(stderr);
        ::_exit(1);
    }
    if (!message.contains(QLatin1String("platform")) && !message.contains(QLatin1String("display")))
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        std::fputs(kNoDisplay, stderr);
        return 1;
    }
    const QtMessageHandler previous = qInstallMessageHandler(StartupMessages);
    QApplication app(argc, argv);
    qInstallMessageHandler(previous);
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
