#pragma once

// What a power cut (or a kill) leaves of an unfinished transfer under our hidden temporary
// names: a copy staged under a name where the file system has no unnamed files, a link or
// special file not yet renamed into place, a folder still being built. Never an item; the
// next run removes it. Unnamed files need nothing: they vanish when the file system mounts.

#include <string>

namespace karvel::transfer {

// Removes such leftovers directly inside the folder open as dir (whole, for folders; a link
// as itself): only entries that the running user owns (or, for root, that a run of its own
// journal staged with their source's owner), and whose run is over (a run with a journal
// holds a lock on it; one without is told by its process).
// overRun names a run this process holds the lock of although it is over (the run an undo
// takes back).
void RemoveLeftoversIn(int dir, const std::string& overRun = {});

// The same in every folder directly inside the destination open as destination: the bins,
// where transfers stage.
void RemoveLeftoversInBins(int destination, const std::string& overRun = {});
// The same for the destination's path, opened as given.
void RemoveLeftoversInBins(const std::string& destination);

} // namespace karvel::transfer
