#pragma once

// The texts of the progress page's statistics labels, made from the run's counters. Numbers
// are grouped by the user's locale (LC_NUMERIC as set by setlocale).

#include "core/engine/RunState.h"

#include <cstdint>
#include <string>

namespace karvel {

struct StatisticsLabels
{
    std::string FileProgress = "0";
    std::string FilesPerSecond = "0";
    std::string Processed = "0 KB";
    std::string Elapsed = "00:00:00";
    std::string CurrentFile = "---";
};

// "12 of 3,456"
std::string FileProgressText(std::int64_t processed, std::int64_t total);
// Whole megabytes from 1,048,576 bytes on ("2 MB"), whole kilobytes below ("1,023 KB").
std::string ProcessedText(std::int64_t bytes);
std::string FilesPerSecondText(std::int64_t filesPerSecond);
// "hh:mm:ss" of the elapsed time; the hours count within a day.
std::string ElapsedText(std::int64_t elapsedMilliseconds);

// The statistics timer: current item, file progress and volume.
void UpdateStatistics(const RunState& state, StatisticsLabels& labels);
// The files-per-second timer: the items since its last tick, and the elapsed time.
void UpdateFilesPerSecond(RunState& state, std::int64_t nowSteadyMilliseconds, StatisticsLabels& labels);

} // namespace karvel
