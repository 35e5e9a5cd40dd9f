#pragma once

// The live status line of a run on a terminal: items done of the total, items per second,
// volume, elapsed time and the current item.

#include "core/engine/RunState.h"

#include <cstdint>
#include <string>

namespace karvel::cli {

// "1,234 of 5,678 items  |  120 items/s  |  14 MB  |  00:01:05  |  name", cut to width columns.
std::string ProgressText(const RunState& state, std::int64_t nowMs, const std::string& current, std::size_t width);

} // namespace karvel::cli
