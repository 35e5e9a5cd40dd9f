/*
 * Turns a run's counters into the progress page's label texts; the files-per-second update also
 * advances the rate kept in the state and measures elapsed time from the run's start.
 */
#include "core/wizard/StatisticsTexts.h"

namespace karvel {

void UpdateStatistics(const RunState& state, StatisticsLabels& labels)
{
    labels.CurrentFile = state.CurrentItem();
    labels.FileProgress = FileProgressText(state.ItemsProcessed, state.ItemsTotal);
    labels.Processed = ProcessedText(state.BytesProcessed);
}

void UpdateFilesPerSecond(RunState& state, std::int64_t nowSteadyMilliseconds, StatisticsLabels& labels)
{
    // The tick comes first, so the label shows the rate it has just updated in the state.
    TickFilesPerSecond(state);
    labels.FilesPerSecond = FilesPerSecondText(state.FilesPerSecond);
    labels.Elapsed = ElapsedText(nowSteadyMilliseconds - state.StartTimeMs, ElapsedHours::WithinADay);
}

} // namespace karvel
