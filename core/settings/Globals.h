#pragma once

// The program-wide values fixed once when the main window loads: where the settings file
// lives and the maker's web addresses.

#include <string>

namespace karvel {

inline constexpr const char* kSettingsFileName = "Karvel2.ini";

struct Globals
{
    std::string IniPath;
    std::string DonationURL;    // the maker's site, "/?id=donation"
    std::string ProductPageURL; // the maker's site, "/?id=" and the product
    std::string HomePageURL;    // the maker's site, "/"
    std::string ForumURL;       // the maker's site, "/forum"
};

// Beside the executable when that directory is writable or already holds the file; otherwise
// $XDG_CONFIG_HOME/karvel/ (by default ~/.config/karvel/), so that an installed program keeps
// its settings.
std::string SettingsFilePath(const std::string& executableDirectory);
Globals MakeGlobals(const std::string& executableDirectory);

// The directory of the running executable, with a trailing "/" ("" when unknown).
std::string ExecutableDirectory();

} // namespace karvel
