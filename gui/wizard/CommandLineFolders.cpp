#include "gui/wizard/CommandLineFolders.h"

#include <QDir>
#include <QFile>
#include <QUrl>
#include <cstdio>

namespace karvel {

DroppedData DroppedDataFromArguments(const QStringList& arguments)
{
    DroppedData dropped;
    for (const QString& argument : arguments) {
        if (argument.isEmpty())
            continue;
        // A file: argument becomes its local path; an argument left with no path is skipped, so it
        // never turns into the current directory.
        const QString path = argument.startsWith(QLatin1String("file:")) ? QUrl(argument).toLocalFile() : argument;
        if (path.isEmpty())
            continue;
        // Relative names resolve against the working directory at the time of the call, and
        // cleanPath removes any "." and ".." parts.
        const QString absolute = QDir::cleanPath(QDir::current().absoluteFilePath(path));
        dropped.Paths.push_back(QFile::encodeName(absolute).toStdString());
    }
    dropped.HasFileList = !dropped.Paths.empty();
    return dropped;
}

MessageAnswer StderrMessageBoxes::ShowMessage(MessageId /*id*/, const MessageBoxText& box)
{
    std::fprintf(stderr, "karvel: %.*s\n", static_cast<int>(box.text.size()), box.text.data());
    // With no one to answer, a question gets No and any other box gets Ok.
    return box.look == MessageLook::Question ? MessageAnswer::No : MessageAnswer::Ok;
}

} // namespace karvel
