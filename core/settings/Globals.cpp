#include "core/settings/Globals.h"

#include "core/system/MiscFunctions.h"
#include "karvel/MakerSite.h"

#include <cstdlib>
#include <pwd.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace karvel {
namespace {

std::string ConfigurationDirectory()
{
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg != nullptr && xdg[0] == '/') {
        return xdg;
    }
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') {
        const passwd* user = ::getpwuid(::getuid());
        home = user != nullptr ? user->pw_dir : nullptr;
    }
    return home != nullptr && home[0] == '/' ? std::string(home) + "/.config" : std::string();
}

std::string MakerSite()
{
    std::string site = kMakerSite;
    while (!site.empty() && site.back() == '/') {
        site.pop_back();
    }
    return site;
}

} // namespace

std::string SettingsFilePath(const std::string& executableDirectory)
{
    if (!executableDirectory.empty()) {
        std::string directory = executableDirectory;
        AddBackslash(directory);
        const std::string besideExecutable = directory + kSettingsFileName;
        struct stat info
        {
        };
        if (::stat(besideExecutable.c_str(), &info) == 0 || ::access(directory.c_str(), W_OK) == 0) {
            return besideExecutable;
        }
    }
    std::string configuration = ConfigurationDirectory();
    if (configuration.empty()) {
        std::string directory = executableDirectory;
        return AddBackslash(directory) + kSettingsFileName;
    }
    return configuration + "/karvel/" + kSettingsFileName;
}

Globals MakeGlobals(const std::string& executableDirectory)
{
    const std::string site = MakerSite();
    Globals globals;
    globals.IniPath = SettingsFilePath(executableDirectory);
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
    if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size()) {
        return {};
    }
    buffer.resize(static_cast<std::size_t>(n));
    return buffer.substr(0, buffer.find_last_of('/') + 1);
}

} // namespace karvel
