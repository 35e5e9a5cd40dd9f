#pragma once

// The progress page's statistics labels, made from the run's counters by the two timers.

#include "core/engine/RunState.h"
#include "core/engine/RunStatistics.h"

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

// The statistics timer: current item, file progress and volume.
void UpdateStatistics(const RunState& state, StatisticsLabels& labels);
// The files-per-second timer: the items since its last tick, and the elapsed time within a day.
void UpdateFilesPerSecond(RunState& state, std::int64_t nowSteadyMilliseconds, StatisticsLabels& labels);

} // namespace karvel
