// Takes the pictures of the README and docs/: the three pages of the main window on sample
// folders and the About window. Run by scripts/screenshots.sh under a virtual X server.

#include "gui/about/AboutWindow.h"
#include "gui/controls/SvgPicture.h"
#include "gui/wizard/MainWindow.h"
#include "tests/support/TempDir.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTimer>
#include <cstdio>

namespace {

using namespace karvel;

// Pumps events in slices of at most 20 ms until the time has passed, so layouts, timers and
// repaints finish before a grab.
void Settle(int milliseconds = 300)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < milliseconds)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Prints one line per picture, so the script's log shows which file failed to save.
bool Save(QWidget* widget, const QString& directory, const QString& name)
{
    const QString path = QDir(directory).filePath(name);
    const bool saved = widget->grab().save(path);
    std::printf("%s %s\n", saved ? "saved" : "FAILED", qPrintable(path));
    return saved;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setWindowIcon(ProgramIcon());
    // The first argument names the output folder; without one, docs under the working directory is
    // used.
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs");

    // A fixed, readable place for the sample folders, since their paths show in the pictures.
    QDir demo(QDir::temp().filePath(QStringLiteral("Karvel Demo")));
    // Removing the folder first gives each run the same contents, since leftovers would show in
    // the pictures.
    demo.removeRecursively();
    QDir::temp().mkpath(QStringLiteral("Karvel Demo/settings"));
    // The path is taken in the local 8-bit file-name encoding, the form the std::string paths
    // below use.
    const std::string root = QFile::encodeName(demo.path()).toStdString() + "/";
    const std::string photos = root + "Photos/";
    const std::string downloads = root + "Downloads/";
    const std::string sorted = root + "Sorted/";
    test::MakeDirectory(photos);
    test::MakeDirectory(downloads);
    test::MakeDirectory(sorted);
    for (const char* name : {"Alps 2004.jpg", "beach.png", "Birthday.jpg", "2005-01 party.jpg", "zoo.gif"})
        test::WriteFile(photos + name, std::string(300000, 'p'));
    for (const char* name : {"manual.pdf", "Music", "setup.exe", "_notes.txt", "Kites"}) {
        // Names without a dot become folders and the rest 120000-byte files, so the list holds
        // both kinds.
        if (std::string(name).find('.') == std::string::npos)
            test::MakeDirectory(downloads + name);
        else
            test::WriteFile(downloads + name, std::string(120000, 'd'));
    }

    MainWindowOptions options;
    options.executableDirectory = root + "settings/";
    MainWindow window(options);
    window.show();
    MainController& controller = window.Controller();
    // The drops go straight to the controller's handlers, as if folders were dragged onto the
    // source list and the destination box.
    controller.lvwSource_OLEDragDrop({true, {photos, downloads}});
    controller.txtDestination_OLEDragDrop({true, {sorted}});
    Settle();
    // ok collects every Save; calling Save before "&& ok" keeps later pictures coming after one
    // fails.
    bool ok = Save(&window, out, QStringLiteral("screenshot-sources.png"));

    window.Next()->click();
    Settle();
    ok = Save(&window, out, QStringLiteral("screenshot-options.png")) && ok;

    window.Next()->click();
    QElapsedTimer waited;
    waited.start();
    // Waits up to 60 s for the state tagged "3", then settles 1.2 s more before the progress grab.
    while (controller.State().Tag != "3" && waited.elapsed() < 60000)
        Settle(50);
    Settle(1200);
    ok = Save(&window, out, QStringLiteral("screenshot-progress.png")) && ok;

    // The About window opens as the active modal widget, so the call below stays in its event loop
    // until it closes; this timer, set first, runs inside that loop to grab and close it.
    QTimer::singleShot(600, [&] {
        if (auto* about = qobject_cast<AboutWindow*>(QApplication::activeModalWidget())) {
            ok = Save(about, out, QStringLiteral("screenshot-about.png")) && ok;
            about->close();
        } else {
            // No modal About window after 600 ms counts as a failed run.
            ok = false;
        }
    });
    controller.lnkVessmarkSolutions_MouseUp();
    demo.removeRecursively();
    // Exit status 1 tells the script that at least one picture is missing.
    return ok ? 0 : 1;
}
