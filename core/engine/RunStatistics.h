#pragma once

// The run's statistics as texts, for whoever shows them: the window's labels and the runner's
// progress line. Numbers are grouped by the user's locale (LC_NUMERIC as set by setlocale).

#include "core/engine/RunState.h"

#include <cstdint>
#include <string>

namespace karvel {

// "12 of 3,456"
std::string FileProgressText(std::int64_t processed, std::int64_t total);
// Whole megabytes from 1,048,576 bytes on ("2 MB"), whole kilobytes below ("1,023 KB").
std::string ProcessedText(std::int64_t bytes);
std::string FilesPerSecondText(std::int64_t filesPerSecond);

// How the hours of an elapsed time count: the window shows the time of a day (its display
// starts again at "00:00:00" after 24 hours), the runner the whole time.
enum class ElapsedHours
{
    WithinADay,
    Unbounded,
};

// "hh:mm:ss" of the elapsed time; unbounded hours take more digits from 100 on.
std::string ElapsedText(std::int64_t elapsedMilliseconds, ElapsedHours hours);

// The files-per-second tick: the items taken in since the last tick become FilesPerSecond.
void TickFilesPerSecond(RunState& state);

} // namespace karvel
