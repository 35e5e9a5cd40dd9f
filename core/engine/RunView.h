#pragma once

// What a run asks of the window that shows it. The window may run the engine on a worker
// thread: every call here can then come from that thread, and the window must hand it over.

#include <cstdint>
#include <string>

namespace karvel {

class RunView
{
public:
    virtual ~RunView() = default;

    // Shown once, during the count, and painted at once.
    virtual void ShowCurrentFileText(const std::string& text) = 0;
    virtual void SetProgressValue(std::int32_t value) = 0;
    virtual void SetProgressMax(std::int32_t max) = 0;
    virtual std::int32_t ProgressValue() const = 0;
    virtual void StartStatisticsTimers() = 0;
    virtual void StopStatisticsTimers() = 0;
    // The final refresh: both timer handlers once, at once.
    virtual void RunStatisticsTimersOnce() = 0;
    virtual void SetBusyPointer(bool busy) = 0;
    // How much of the current item's bytes have arrived, 0 to 1, while a large file is copied.
    virtual void SetItemFraction(double) {}
    // One log line, its time stamp already in front; lineBreak false only for the last line.
    virtual void AppendLogLine(const std::string& line, bool lineBreak) = 0;
    // Once per directory entry.
    virtual void PumpEvents() = 0;
    // Something the user should see beside the log (the window shows a warning box), e.g. that
    // this run keeps no journal and cannot be undone. The log has a line for it too.
    virtual void ShowWarning(const std::string&) {}
};

} // namespace karvel
