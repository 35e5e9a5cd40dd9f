// karvel-bench-window: a whole sieve run in the real window, offscreen, driven as a user would
// drive it (a source, a destination, the options clicked, Start), so that the benchmark can
// time it beside karvel-sieve on the same data. Every question is answered Yes; any other
// message box counts as a failure. Prints the time from Start to the last page on stderr.
//   karvel-bench-window --source DIR --destination DIR [--move] [--date MASK]

#include "gui/wizard/MainWindow.h"
#include "gui/wizard/OptionsPage.h"
#include "gui/wizard/SourcesPage.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

class AnswerYes final : public karvel::MessageBoxes
{
public:
    bool refused = false;

    karvel::MessageAnswer ShowMessage(karvel::MessageId, const karvel::MessageBoxText& box) override
    {
        if (box.look == karvel::MessageLook::Question)
            return karvel::MessageAnswer::Yes;
        std::fprintf(stderr, "karvel-bench-window: %.*s\n", int(box.text.size()), box.text.data());
        refused = true;
        return karvel::MessageAnswer::Ok;
    }
};

struct Request
{
    std::string source;
    std::string destination;
    bool move = false;
    std::string dateMask; // empty: letter bins with the catch-all
};

bool Parse(int argc, char** argv, Request& request)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--move") {
            request.move = true;
            continue;
        }
        if (i + 1 >= argc)
            return false;
        const char* value = argv[++i];
        if (arg == "--source")
            request.source = value;
        else if (arg == "--destination")
            request.destination = value;
        else if (arg == "--date")
            request.dateMask = value;
        else
            return false;
    }
    return !request.source.empty() && !request.destination.empty();
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::setlocale(LC_ALL, "");
    Request request;
    if (!Parse(argc, argv, request)) {
        std::fputs("usage: karvel-bench-window --source DIR --destination DIR [--move] [--date MASK]\n", stderr);
        return 2;
    }

    QTemporaryDir settingsDirectory; // a fresh settings file, not the user's
    AnswerYes boxes;
    karvel::MainWindowOptions options;
    options.executableDirectory = settingsDirectory.path().toStdString() + "/";
    options.messages = &boxes;
    karvel::MainWindow window(options);
    window.show();

    window.Controller().AddSourceDirectory(request.source);
    window.Controller().txtDestination_Change(request.destination); // as typed into the box
    window.Next()->click();                                         // to the options
    karvel::OptionsPage& page = *window.Options();
    if (request.dateMask.empty()) {
        page.DirectoryCreation(0)->click();
        page.CatchAllOption(0)->click();
    } else {
        page.DirectoryCreation(2)->click();
        window.Controller().txtDateFormatting_Change(request.dateMask);
    }
    page.Mode(request.move ? 1 : 0)->click();

    QElapsedTimer clock;
    clock.start();
    window.Next()->click(); // "Start"
    int status = boxes.refused ? 2 : 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const QString title = window.Title()->text();
        if (boxes.refused || title == QStringLiteral("Operation Complete!") ||
            title == QStringLiteral("Operation Aborted")) {
            status = boxes.refused ? 2 : title == QStringLiteral("Operation Complete!") ? 0 : 1;
            std::fprintf(stderr, "window run: %lld ms\n", static_cast<long long>(clock.elapsed()));
            app.quit();
        }
    });
    poll.start(5);
    if (status == 0)
        QApplication::exec();
    return status;
}
