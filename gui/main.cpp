#include "core/system/StandardDescriptors.h"
#include "gui/controls/ReadableToolTips.h"
#include "gui/controls/SvgPicture.h"
#include "gui/wizard/CommandLineFolders.h"
#include "gui/wizard/MainWindow.h"
#include "karvel/Version.h"

#include <QApplication>
#include <QCommandLineParser>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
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

QString VersionText()
{
    return QStringLiteral("%1.%2.%3")
        .arg(karvel::kVersionMajor)
        .arg(karvel::kVersionMinor)
        .arg(karvel::kVersionRevision);
}

// --help and --version print and quit: they need no display, so no window toolkit either.
bool OnlyPrints(int argc, char* argv[])
{
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
        for (const char* option : {"-h", "--help", "--help-all", "-V", "--version"}) {
            if (std::strcmp(argv[i], option) == 0)
                return true;
        }
    }
    return false;
}

} // namespace

int main(int argc, char* argv[])
{
    // Before anything opens a file: a journal must never become the log's descriptor.
    if (!karvel::FillClosedStandardDescriptors())
        return 1;
    const bool onlyPrints = OnlyPrints(argc, argv);
    if (!onlyPrints && qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        std::fputs(kNoDisplay, stderr);
        return 1;
    }
    const QtMessageHandler previous = qInstallMessageHandler(StartupMessages);
    const std::unique_ptr<QCoreApplication> app =
        onlyPrints ? std::make_unique<QCoreApplication>(argc, argv) : std::make_unique<QApplication>(argc, argv);
    qInstallMessageHandler(previous);
    // Qt has set the locale from the environment; the statistics group digits by it.
    std::setlocale(LC_ALL, "");
    QApplication::setApplicationName(QStringLiteral("Karvel"));
    QApplication::setApplicationVersion(VersionText());
    QApplication::setDesktopFileName(QStringLiteral(KARVEL_APPLICATION_ID));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Sorts the files and folders of several directories into bins."));
    parser.addHelpOption();
    const QCommandLineOption version({QStringLiteral("V"), QStringLiteral("version")},
                                     QStringLiteral("Show the version and quit."));
    const QCommandLineOption printSources(
        QStringLiteral("print-sources"),
        QStringLiteral("Add the folders, print the source list to stdout and quit without a window."));
    parser.addOption(version);
    parser.addOption(printSources);
    parser.addPositionalArgument(QStringLiteral("DIR"), QStringLiteral("Folders to add to the source list."),
                                 QStringLiteral("[DIR...]"));
    parser.process(*app);
    if (parser.isSet(version)) {
        std::printf("karvel %s\n", qPrintable(VersionText()));
        return 0;
    }

    QApplication::setWindowIcon(karvel::ProgramIcon());
    karvel::ReadableToolTips::Install();
    karvel::StderrMessageBoxes stderrMessages;
    karvel::MainWindowOptions options;
    if (parser.isSet(printSources))
        options.messages = &stderrMessages;
    karvel::MainWindow window(options);
    if (!parser.isSet(printSources))
        window.show();
    // Shown first, so that a warning about a file stands over the window.
    window.Controller().lvwSource_OLEDragDrop(karvel::DroppedDataFromArguments(parser.positionalArguments()));
    if (parser.isSet(printSources)) {
        for (const std::string& source : window.Controller().State().Sources)
            std::printf("%s\n", source.c_str());
        return 0;
    }
    return QCoreApplication::exec();
}
