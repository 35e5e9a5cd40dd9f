#pragma once

// What a power cut (or a kill) leaves of an unfinished transfer under our hidden temporary
// names: a copy staged under a name where the file system has no unnamed files, a link or
// special file not yet renamed into place, a folder still being built. Never an item; the
// next run removes it. Unnamed files need nothing: they vanish when the file system mounts.

#include <string>

namespace karvel::transfer {

// Removes such leftovers directly inside the folder open as dir (whole, for folders), except
// those of a process still at work.
void RemoveLeftoversIn(int dir);

// The same in every folder directly inside destination: the bins, where transfers stage.
void RemoveLeftoversInBins(const std::string& destination);

} // namespace karvel::transfer
