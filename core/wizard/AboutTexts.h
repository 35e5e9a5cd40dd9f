#pragma once

// Version texts of the main window's caption and the About window, made from the build's
// version numbers (major 2, minor 3, revision 106 give "Karvel v2.03", "2.03" and "#106").

#include "karvel/Version.h"

#include <string>

namespace karvel {

// The major number, "." and the minor number with at least two digits: "2.03".
std::string VersionText(int major = kVersionMajor, int minor = kVersionMinor);
// "#" and the revision with at least three digits: "#106", "#005", "#1234".
std::string BuildText(int revision = kVersionRevision);
// "Karvel v2.03"
std::string MainWindowCaption(int major = kVersionMajor, int minor = kVersionMinor);

// The About window's fixed texts.
inline constexpr const char* kAboutTitle = "Karvel";
inline constexpr const char* kAboutDate = "8th December, 2005.";
inline constexpr const char* kAboutDonate =
    "If you like this program, then please consider making a donation by clicking on the logo. Thanks!";

} // namespace karvel
