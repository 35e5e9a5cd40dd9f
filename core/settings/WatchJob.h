#pragma once

// The job a watch runs: a copy of the window's settings as saved, so that later edits in the
// window do not change a watch that is running. Only its owner may read it (it names folders).

#include <string>

namespace karvel {

// Copies the settings file to watchPath in one atomic rewrite, mode 0600. Returns "" when
// done, else why not.
std::string WriteWatchJob(const std::string& settingsPath, const std::string& watchPath);

} // namespace karvel
