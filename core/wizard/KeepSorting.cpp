#include "core/wizard/KeepSorting.h"

#include "core/settings/WatchJob.h"

namespace karvel {
namespace {

void Warn(MessageBoxes& messages, MessageId id, const std::string& text)
{
    MessageBoxText box = MessageFor(id);
    box.text = text;
    messages.ShowMessage(id, box);
}

} // namespace

bool ApplyKeepSorting(bool ticked, bool wasOn, const KeepSortingPlace& place)
{
    if (!ticked) {
        if (!wasOn)
            return false;
        const ServiceOutcome stopped = place.services.StopAndDisable(kWatchUnit);
        if (!stopped.done)
            Warn(place.messages, MessageId::WarnWatchNotStopped, WatchNotStoppedText(stopped.error));
        return !stopped.done;
    }
    // The watch takes the settings as the file holds them, not as the window shows them.
    if (!SaveSettings(place.page, place.globals.IniPath)) {
        Warn(place.messages, MessageId::WarnWatchNotStarted,
             WatchJobNotWrittenText(place.globals.IniPath + ": the settings could not be saved"));
        return wasOn;
    }
    const std::string why = WriteWatchJob(place.globals.IniPath, place.globals.WatchIniPath);
    if (!why.empty()) {
        Warn(place.messages, MessageId::WarnWatchNotStarted, WatchJobNotWrittenText(why));
        return wasOn;
    }
    const ServiceOutcome started = place.services.EnableAndStart(kWatchUnit);
    if (!started.done)
        Warn(place.messages, MessageId::WarnWatchNotStarted,
             WatchNotStartedText(started.error, place.globals.WatchIniPath));
    // Even a failed start may have enabled the unit (systemctl enables without a session bus):
    // a box cleared later still stops it.
    return true;
}

} // namespace karvel
