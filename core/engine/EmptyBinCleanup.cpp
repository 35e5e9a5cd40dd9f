#include "core/engine/EmptyBinCleanup.h"

#include "core/engine/Locale.h"
#include "core/engine/RunLog.h"
#include "core/system/MiscFunctions.h"

#include <cerrno>
#include <system_error>

namespace karvel {

std::int32_t DeleteEmptyDirectories(const std::string& destination, const BinCache& cache, RunView& view)
{
    std::int32_t count = 0;
    for (const auto& bin : cache.Names()) {
        const std::string path = destination + bin + "/";
        EntryCount entries = CountEntries(path, 1); // one entry is enough to keep it
        // A file standing on a bin's name is no bin: absent, as a missing one is.
        if (entries.error == ENOTDIR)
            entries = {};
        if (entries.error != 0) {
            const std::string description = std::error_code(entries.error, std::generic_category()).message();
            LogLine(view, "ERROR DURING DeleteEmptyDirectories: " + description + ".");
            return 0;
        }
        if (entries.count == 0) {
            RemoveDir(path);
            ++count;
        }
    }
    return count;
}

std::string CleanupCountLine(std::int32_t count)
{
    return GroupDigits(count) + " directories are empty and have been deleted.";
}

} // namespace karvel
