#pragma once

// The program-wide values fixed once when the main window loads: where the settings file
// lives and the maker's web addresses.

#include <string>

namespace karvel {

inline constexpr const char* kSettingsFileName = "Karvel2.ini";
inline constexpr const char* kWatchJobFileName = "watch.ini";

struct Globals
{
    std::string IniPath;
    std::string WatchIniPath;   // the job the user's watch runs (WatchJobPath)
    std::string DonationURL;    // the maker's site, "/?id=donation"
    std::string ProductPageURL; // the maker's site, "/?id=" and the product
    std::string HomePageURL;    // the maker's site, "/"
    std::string ForumURL;       // the maker's site, "/forum"
};

// Where the settings file lives. A program under the install prefix it was built for is an
// installed one: $XDG_CONFIG_HOME/karvel/ (by default ~/.config/karvel/), never its own shared
// directory (which root could write). Any other copy, such as a build run from its build
// folder, keeps the file beside itself while that directory is writable or already holds the
// file, and falls back to the user's configuration folder otherwise.
std::string SettingsFilePath(const std::string& executableDirectory);
std::string SettingsFilePath(const std::string& executableDirectory, const std::string& installPrefix);
// Whether the directory lies at or below the prefix, both taken with their links resolved.
// Where the watch's user unit reads its job: $XDG_CONFIG_HOME/karvel/watch.ini, beside the
// settings of an installed program ("" when there is no home). The unit's place wins over a
// settings file kept beside a build.
std::string WatchJobPath();
bool IsUnderPrefix(const std::string& directory, const std::string& prefix);
Globals MakeGlobals(const std::string& executableDirectory);

// The directory of the running executable, with a trailing "/" ("" when unknown).
std::string ExecutableDirectory();

} // namespace karvel
