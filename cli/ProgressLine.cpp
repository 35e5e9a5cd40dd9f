#include "ProgressLine.h"

#include "core/engine/Locale.h"
#include "core/engine/RunLog.h"

#include <cstdio>

namespace karvel::cli {
namespace {

std::string Elapsed(std::int64_t ms)
{
    const std::int64_t seconds = ms < 0 ? 0 : ms / 1000;
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%02lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    return buffer;
}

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

std::string VolumeText(std::int64_t bytes)
{
    const std::int64_t megabytes = bytes / 1024 / 1024;
    if (megabytes > 0)
        return GroupDigits(megabytes) + " MB";
    return GroupDigits(bytes / 1024) + " KB";
}

std::string ProgressText(const RunState& state, std::int64_t nowMs, const std::string& current, std::size_t width)
{
    const std::string text = GroupDigits(state.ItemsProcessed) + " of " + GroupDigits(state.ItemsTotal) +
                             " items  |  " + GroupDigits(state.FilesPerSecond) + " items/s  |  " +
                             VolumeText(state.BytesProcessed) + "  |  " + Elapsed(nowMs - state.StartTimeMs) + "  |  " +
                             EscapeForLog(current);
    return width > 1 ? CutToColumns(text, width - 1) : text;
}

} // namespace karvel::cli
