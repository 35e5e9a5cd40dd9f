#include "ProgressLine.h"

#include "core/engine/RunLog.h"
#include "core/engine/RunStatistics.h"

#include <cstdio>

namespace karvel::cli {
namespace {

// Cuts UTF-8 text to fit a number of columns, so that the line never wraps. Characters from
// U+1000 up are counted as two columns: wide scripts then fit, at worst with room to spare.
std::string CutToColumns(const std::string& text, std::size_t columns)
{
    std::size_t used = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if ((byte & 0xC0) == 0x80)
            continue;
        used += byte >= 0xE1 ? 2 : 1;
        if (used > columns)
            return text.substr(0, i);
    }
    return text;
}

} // namespace

std::string ProgressText(const RunState& state, std::int64_t nowMs, const std::string& current, std::size_t width)
{
    // The runner's elapsed time does not wrap at a day: a long run shows its whole length.
    const std::string text =
        FileProgressText(state.ItemsProcessed, state.ItemsTotal) + " items  |  " +
        FilesPerSecondText(state.FilesPerSecond) + " items/s  |  " + ProcessedText(state.BytesProcessed) + "  |  " +
        ElapsedText(nowMs - state.StartTimeMs, ElapsedHours::Unbounded) + "  |  " + EscapeForLog(current);
    return width > 1 ? CutToColumns(text, width - 1) : text;
}

} // namespace karvel::cli
