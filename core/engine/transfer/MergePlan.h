#pragma once

// A copy merging into a folder that stands there decides for every entry before it changes
// anything, so that all it will do is noted (and on the disk) before the first name changes.

#include "core/engine/transfer/FolderTransfer.h"
#include "core/engine/transfer/NameTaken.h"

#include <string>
#include <unordered_map>

namespace karvel::transfer {

struct PlannedEntry
{
    NameStep step;
    std::string as; // keep both: the free name it takes
};
using MergePlan = std::unordered_map<std::string, PlannedEntry>; // by path inside the folder

// Walks the folder name in fromParent against its namesake targetFolder (open), telling merge
// of each entry. False when the walk itself failed.
bool PlanMerge(int fromParent, const std::string& name, int targetFolder, MergeNotes& merge, MergePlan& plan);

} // namespace karvel::transfer
