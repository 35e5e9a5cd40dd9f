#pragma once

// What the options page's keep-sorting box does on the last page's Finish: ticked, the
// settings as saved become the watch's job and the user's watch is (re)started; cleared after
// it was on, the watch is stopped. Where that fails a box says what to run instead.

#include "core/settings/Globals.h"
#include "core/settings/Settings.h"
#include "core/wizard/MessageBoxes.h"
#include "core/wizard/UserServices.h"

namespace karvel {

struct KeepSortingPlace
{
    const SettingsPage& page;
    const Globals& globals;
    UserServices& services;
    MessageBoxes& messages;
};

// Returns whether the watch may be on afterwards: Karvel asked for it and did not stop it since.
bool ApplyKeepSorting(bool ticked, bool wasOn, const KeepSortingPlace& place);

} // namespace karvel
