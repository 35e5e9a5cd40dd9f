/*
 * Implements RunView by storing each value the run hands it, so a test can read them afterwards.
 * Log lines and their break flags grow in two vectors side by side. The onLine and onPump hooks
 * let a test step in while the run is still going.
 */
#pragma once

// A run view that keeps what the run tells it, and lets a test act when the run lets events run.

#include "core/engine/RunView.h"

#include <functional>
#include <string>
#include <vector>

namespace karvel::test {

class RecordingRunView final : public RunView
{
public:
    void ShowCurrentFileText(const std::string& text) override { currentFileText = text; }
    void SetProgressValue(std::int32_t value) override { progressValue = value; }
    void SetProgressMax(std::int32_t max) override { progressMax = max; }
    // Returns the value last set, so the run reads back its own progress.
    std::int32_t ProgressValue() const override { return progressValue; }
    void StartStatisticsTimers() override { timersOn = true; }
    void StopStatisticsTimers() override { timersOn = false; }
    void RunStatisticsTimersOnce() override { ++finalRefreshes; }
    void SetBusyPointer(bool isBusy) override { busy = isBusy; }
    void AppendLogLine(const std::string& line, bool lineBreak) override
    {
        lines.push_back(line);
        breaks.push_back(lineBreak);
        // The hook is called after the line is stored, so it already finds the line in lines.
        if (onLine)
            onLine(line);
    }
    void PumpEvents() override
    {
        ++pumps;
        if (onPump)
            onPump();
    }

    // The log lines without their "[hh:mm:ss] " stamps.
    std::vector<std::string> Messages() const
    {
        std::vector<std::string> out;
        for (const auto& line : lines)
            out.push_back(line.size() >= 11 ? line.substr(11) : line);
        return out;
    }

    std::string currentFileText;
    std::int32_t progressValue = 0;
    std::int32_t progressMax = 0;
    bool timersOn = false;
    int finalRefreshes = 0;
    bool busy = false;
    std::vector<std::string> lines;
    std::vector<bool> breaks;
    int pumps = 0;
    std::function<void()> onPump;
    std::function<void(const std::string& line)> onLine;
};

} // namespace karvel::test
