/*
 * Turns drag-and-drop data into DroppedData and lets a filter take over a widget's drag events.
 * The filter accepts every drag enter and drag move as a copy, whatever data it carries, and on a
 * drop hands DroppedDataFrom's result to its callback, even when that result holds no file list.
 */
#include "gui/wizard/FileDrops.h"

#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QUrl>

namespace karvel {

DroppedData DroppedDataFrom(const QMimeData* data)
{
    DroppedData dropped;
    if (data == nullptr || !data->hasUrls())
        return dropped;
    for (const QUrl& url : data->urls()) {
        // URLs that are not local files, such as web links, are left out; HasFileList is false
        // when none remain.
        if (url.isLocalFile())
            dropped.Paths.push_back(QFile::encodeName(url.toLocalFile()).toStdString());
    }
    dropped.HasFileList = !dropped.Paths.empty();
    return dropped;
}

bool FileDropFilter::eventFilter(QObject* /*watched*/, QEvent* event)
{
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDropEvent*>(event);
        drag->setDropAction(Qt::CopyAction);
        drag->accept();
        // Returning true keeps the watched widget from handling the event itself.
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
        m_dropped(DroppedDataFrom(drop->mimeData()));
        return true;
    }
    default:
        return false;
    }
}

} // namespace karvel
