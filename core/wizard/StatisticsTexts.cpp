#include "core/wizard/StatisticsTexts.h"

#include "core/engine/Locale.h"

#include <cstdio>

namespace karvel {
namespace {

constexpr std::int64_t kMillisecondsPerDay = 24LL * 60 * 60 * 1000;

} // namespace

std::string FileProgressText(std::int64_t processed, std::int64_t total)
{
    return GroupDigits(processed) + " of " + GroupDigits(total);
}

std::string ProcessedText(std::int64_t bytes)
{
    const std::int64_t megabytes = bytes / 1024 / 1024;
    if (megabytes > 0) {
        return GroupDigits(megabytes) + " MB";
    }
    return GroupDigits(bytes / 1024) + " KB";
}

std::string FilesPerSecondText(std::int64_t filesPerSecond)
{
    return GroupDigits(filesPerSecond);
}

std::string ElapsedText(std::int64_t elapsedMilliseconds)
{
    std::int64_t seconds = (elapsedMilliseconds % kMillisecondsPerDay + kMillisecondsPerDay) % kMillisecondsPerDay;
    seconds /= 1000;
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", static_cast<int>(seconds / 3600),
                  static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
    return text;
}

void UpdateStatistics(const RunState& state, StatisticsLabels& labels)
{
    labels.CurrentFile = state.CurrentItem();
    labels.FileProgress = FileProgressText(state.ItemsProcessed, state.ItemsTotal);
    labels.Processed = ProcessedText(state.BytesProcessed);
}

void UpdateFilesPerSecond(RunState& state, std::int64_t nowSteadyMilliseconds, StatisticsLabels& labels)
{
    const std::int32_t processed = state.ItemsProcessed;
    state.FilesPerSecond = processed - state.LastItemsProcessed;
    state.LastItemsProcessed = processed;
    labels.FilesPerSecond = FilesPerSecondText(state.FilesPerSecond);
    labels.Elapsed = ElapsedText(nowSteadyMilliseconds - state.StartTimeMs);
}

} // namespace karvel
