#pragma once

// Taking back a move that merged into a folder standing in its bin, entry by entry as its
// records tell: each entry it moved goes back to its place in the source (the source folders
// the move emptied and removed made again, with their modes and times once all is back), and
// what it replaced comes back from where it was kept. Nothing is resolved by path: the merged
// folder and the source's parent are held open, and every name below is reached beneath them.

#include "core/engine/journal/RunJournal.h"

#include <string>
#include <vector>

namespace karvel::undo {

struct EntryLeft
{
    std::string inside; // its path inside the merged folder
    std::string why;
};

// merged: the folder in its bin (open); sourceParent and sourceName: where the moved folder
// stood. Returns the entries that had to stay.
std::vector<EntryLeft> MoveMergedBack(int merged, int sourceParent, const std::string& sourceName,
                                      const std::vector<journal::InsideRecord>& inside);

} // namespace karvel::undo
