#pragma once

// The job the main window would start a run with right after loading a settings file, for a
// front end without the window (karvel-sieve --settings).

#include "core/engine/SieveJob.h"
#include "core/wizard/MessageBoxes.h"

#include <string>

namespace karvel {

// Loads iniPath as the window loads its settings (a stored source that is no longer a directory
// is passed over; one that names a file shows its box through messages) and reads the job from
// the result, the mask cleaned as a start cleans it.
SieveJob ReadSieveJobFromSettings(const std::string& iniPath, MessageBoxes& messages);

} // namespace karvel
