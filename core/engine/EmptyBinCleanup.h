#pragma once

// Removes the bins of a run that are still empty at its end (letter modes only).

#include "core/engine/BinCache.h"
#include "core/engine/RunView.h"

#include <cstdint>
#include <string>

namespace karvel {

// Visits only the bins of the cache, in order, and removes those with no listed entry. A bin
// that lists nothing is counted even when it could not be removed. A bin that cannot be
// listed ends the walk with its error line and a count of 0.
std::int32_t DeleteEmptyDirectories(const std::string& destination, const BinCache& cache, RunView& view);
// The same in the destination open as dir: a bin is opened under it, never through a link
// (a link or a file on a bin's name is no bin, and is left).
std::int32_t DeleteEmptyDirectories(int destination, const BinCache& cache, RunView& view);

// "1,234 directories are empty and have been deleted." with the locale's digit grouping.
std::string CleanupCountLine(std::int32_t count);

} // namespace karvel
