/*
 * Turns the run's counters into the texts the window and the runner show, grouping digits with
 * GroupDigits, and moves the files-per-second count on once per timer tick.
 */
#include "core/engine/RunStatistics.h"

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
    // Integer division truncates, so 1,048,575 bytes give 0 MB and fall through to "1,023 KB".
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

std::string ElapsedText(std::int64_t elapsedMilliseconds, ElapsedHours hours)
{
    std::int64_t milliseconds = elapsedMilliseconds;
    // The double modulo keeps negatives in range: -1,000 ms becomes 86,399,000, shown as
    // "23:59:59"; unbounded negatives become "00:00:00" instead.
    if (hours == ElapsedHours::WithinADay)
        milliseconds = (milliseconds % kMillisecondsPerDay + kMillisecondsPerDay) % kMillisecondsPerDay;
    else if (milliseconds < 0)
        milliseconds = 0;
    const std::int64_t seconds = milliseconds / 1000;
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    return text;
}

void TickFilesPerSecond(RunState& state)
{
    // One read of the atomic counter, so the difference and the stored value agree: 40 last tick,
    // 55 now gives 15.
    const std::int32_t processed = state.ItemsProcessed;
    // Fewer than at the last tick: another run (an undo after its run) counts from zero again.
    const std::int32_t before = processed >= state.LastItemsProcessed ? state.LastItemsProcessed : 0;
    state.FilesPerSecond = processed - before;
    state.LastItemsProcessed = processed;
}

} // namespace karvel
