#pragma once

// A copy merging into a folder that stands there decides for every entry before it changes
// anything, so that all it will do is noted (and on the disk) before the first name changes.

#include "core/engine/transfer/FolderTransfer.h"

#include <string>
#include <unordered_map>

namespace karvel::transfer {

enum class MergeStep
{
    Put,     // nothing of that name there: copied
    Replace, // a file this run put there: replaced
    Leave,   // the same file stands there
    Refuse,  // nobody may write what stands there, or a folder does
    Keep,    // another file: kept aside, then replaced
};

using MergePlan = std::unordered_map<std::string, MergeStep>; // by path inside the folder

// Walks the folder name in fromParent against its namesake targetFolder (open), telling merge
// of each entry. False when the walk itself failed.
bool PlanMerge(int fromParent, const std::string& name, int targetFolder, MergeNotes& merge, MergePlan& plan);

} // namespace karvel::transfer
