#include "core/engine/EmptyBinCleanup.h"

#include "core/engine/Locale.h"
#include "core/engine/RunLog.h"
#include "core/engine/transfer/SafeNames.h"
#include "core/system/MiscFunctions.h"

#include <cerrno>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace karvel {

std::int32_t DeleteEmptyDirectories(const std::string& destination, const BinCache& cache, RunView& view)
{
    const transfer::UniqueFd folder{transfer::OpenGivenFolder(destination)};
    if (!folder.Ok())
        return 0; // nothing to clean where nothing was made
    return DeleteEmptyDirectories(folder.fd, cache, view);
}

std::int32_t DeleteEmptyDirectories(int destination, const BinCache& cache, RunView& view)
{
    std::int32_t count = 0;
    for (const auto& bin : cache.Names()) {
        const transfer::UniqueFd folder{transfer::OpenFolderAt(destination, bin)};
        EntryCount entries;
        // A file or a link standing on a bin's name is no bin: absent, as a missing one is.
        if (folder.Ok())
            entries = CountEntries(folder.fd, 1); // one entry is enough to keep it
        else if (errno != ENOENT && errno != ENOTDIR && errno != ELOOP)
            entries.error = errno;
        if (entries.error != 0) {
            const std::string description = std::error_code(entries.error, std::generic_category()).message();
            LogLine(view, "ERROR DURING DeleteEmptyDirectories: " + description + ".");
            return 0;
        }
        if (entries.count == 0) {
            if (folder.Ok())
                ::unlinkat(destination, bin.c_str(), AT_REMOVEDIR);
            ++count;
        }
    }
    return count;
}

std::string CleanupCountLine(std::int32_t count)
{
    return GroupDigits(count) +
           (count == 1 ? " directory is empty and has been deleted." : " directories are empty and have been deleted.");
}

} // namespace karvel
