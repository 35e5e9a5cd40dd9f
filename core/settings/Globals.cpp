/*
 * Works out where the settings and watch job files live, and builds the maker's web addresses from
 * one site constant. The user's configuration folder comes from XDG_CONFIG_HOME or the home
 * folder. The settings path depends on whether the executable's directory lies under the install
 * prefix once both are resolved.
 */
#include "core/settings/Globals.h"

#include "core/system/MiscFunctions.h"
#include "karvel/InstallPlace.h"
#include "karvel/MakerSite.h"

#include <climits>
#include <cstdlib>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace karvel {
namespace {

std::string ConfigurationDirectory()
{
    // Only an absolute XDG_CONFIG_HOME counts. An unset or relative one falls back to home +
    // "/.config", or "" when there is no home.
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg != nullptr && xdg[0] == '/') {
        return xdg;
    }
    const std::string home = HomeFolder();
    return home.empty() ? std::string() : home + "/.config";
}

std::string UserConfigurationPath(const char* name)
{
    const std::string configuration = ConfigurationDirectory();
    // An empty configuration directory passes through as "", which callers read as having no user
    // path.
    return configuration.empty() ? std::string() : configuration + "/karvel/" + name;
}

std::string UserSettingsPath()
{
    return UserConfigurationPath(kSettingsFileName);
}

// The path with its links resolved and one trailing "/"; unchanged but for the "/" when it
// cannot be resolved.
std::string ResolvedDirectory(const std::string& path)
{
    char resolved[PATH_MAX];
    std::string result = ::realpath(path.c_str(), resolved) != nullptr ? std::string(resolved) : path;
    // The trailing "/" keeps a prefix from matching a sibling: "/opt/k" becomes "/opt/k/", and
    // "/opt/kx/" does not start with that.
    if (result.empty() || result.back() != '/') {
        result += '/';
    }
    return result;
}

std::string MakerSite()
{
    std::string site = kMakerSite;
    // Trailing slashes are dropped so that appending "/forum" or "/?id=" never gives a doubled
    // slash.
    while (!site.empty() && site.back() == '/') {
        site.pop_back();
    }
    return site;
}

} // namespace

std::string WatchJobPath()
{
    return UserConfigurationPath(kWatchJobFileName);
}

bool IsUnderPrefix(const std::string& directory, const std::string& prefix)
{
    if (directory.empty() || prefix.empty()) {
        return false;
    }
    const std::string resolvedPrefix = ResolvedDirectory(prefix);
    return ResolvedDirectory(directory).compare(0, resolvedPrefix.size(), resolvedPrefix) == 0;
}

std::string SettingsFilePath(const std::string& executableDirectory)
{
    return SettingsFilePath(executableDirectory, kInstallPrefix);
}

std::string SettingsFilePath(const std::string& executableDirectory, const std::string& installPrefix)
{
    const std::string user = UserSettingsPath();
    if (IsUnderPrefix(executableDirectory, installPrefix) && !user.empty()) {
        return user;
    }
    if (!executableDirectory.empty()) {
        std::string directory = executableDirectory;
        AddBackslash(directory);
        const std::string besideExecutable = directory + kSettingsFileName;
        struct stat info
        {
        };
        // The copy beside the executable wins when there is no user path, when it already exists
        // there, or when its directory is writable.
        if (user.empty() || ::stat(besideExecutable.c_str(), &info) == 0 || ::access(directory.c_str(), W_OK) == 0) {
            return besideExecutable;
        }
    }
    return user;
}

Globals MakeGlobals(const std::string& executableDirectory)
{
    const std::string site = MakerSite();
    Globals globals;
    globals.IniPath = SettingsFilePath(executableDirectory);
    globals.WatchIniPath = WatchJobPath();
    globals.DonationURL = site + "/?id=donation";
    globals.ProductPageURL = site + "/?id=" + kMakerProductId;
    globals.HomePageURL = site + "/";
    globals.ForumURL = site + "/forum";
    return globals;
}

std::string ExecutableDirectory()
{
    std::string buffer(4096, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    // readlink does not terminate the text, and a result that fills the whole buffer may have been
    // cut short, so it gives "".
    if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size()) {
        return {};
    }
    buffer.resize(static_cast<std::size_t>(n));
    // Keeps everything up to and including the last "/". With no "/", npos + 1 wraps to 0 and the
    // result is "".
    return buffer.substr(0, buffer.find_last_of('/') + 1);
}

} // namespace karvel
