#pragma once

// `karvel DIR...`: the folders named on the command line (or handed over by a launcher's %F)
// reach the source list as a drop of them would, with the same checks and warnings.

#include "core/wizard/MessageBoxes.h"
#include "core/wizard/WizardEvents.h"

#include <QStringList>

namespace karvel {

// The arguments as the file list of a drop: absolute local paths, relative names taken from the
// current directory, file: URLs as their paths.
DroppedData DroppedDataFromArguments(const QStringList& arguments);

// For --print-sources, which shows no window: each box's text goes to stderr as a line.
class StderrMessageBoxes final : public MessageBoxes
{
public:
    MessageAnswer ShowMessage(MessageId id, const MessageBoxText& box) override;
};

} // namespace karvel
