#pragma once

// Drops of folders from a file manager: every drag over a target shows the copy effect, and a
// drop hands its local file paths on. Dragged text and other data are no file list.

#include "core/wizard/WizardEvents.h"

#include <QObject>
#include <functional>

class QMimeData;

namespace karvel {

DroppedData DroppedDataFrom(const QMimeData* data);

// Installed on a widget (for a list, on its viewport): takes over its drag and drop events.
class FileDropFilter final : public QObject
{
    Q_OBJECT
public:
    FileDropFilter(QObject* parent, std::function<void(const DroppedData&)> dropped)
        : QObject(parent), m_dropped(std::move(dropped))
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void(const DroppedData&)> m_dropped;
};

} // namespace karvel
