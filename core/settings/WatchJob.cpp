/*
 * Copies the saved settings file to the watch job's path with owner-only permissions. It returns
 * "" on success, or the failing path followed by the errno text.
 */
#include "core/settings/WatchJob.h"

#include "core/settings/IniFile.h"

#include <cerrno>
#include <cstring>

namespace karvel {

std::string WriteWatchJob(const std::string& settingsPath, const std::string& watchPath)
{
    // An empty watch path is refused before the settings file is read, so nothing is loaded or
    // written.
    if (watchPath.empty())
        return "no home folder to keep it in";
    const std::optional<IniDocument> settings = IniDocument::TryLoad(settingsPath);
    if (!settings)
        return settingsPath + ": " + std::strerror(errno);
    constexpr unsigned kOwnerOnly = 0600;
    if (!settings->Save(watchPath, kOwnerOnly))
        return watchPath + ": " + std::strerror(errno);
    return {};
}

} // namespace karvel
