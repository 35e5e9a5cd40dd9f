#pragma once

// A copy or move merging into a folder that stands there decides for every entry before it
// changes anything, so that all it will do is noted (and on the disk) before the first name
// changes.

#include "core/engine/transfer/FolderTransfer.h"
#include "core/engine/transfer/NameTaken.h"
#include "core/engine/transfer/TreeWalk.h"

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
// of each entry. A move's plan also tells each source folder it will empty and remove, and
// a folder the bin lacks is moved whole (not entered). False when the walk itself failed.
bool PlanMerge(int fromParent, const std::string& name, int targetFolder, MergeNotes& merge, MergePlan& plan,
               bool move = false);

// A merging move's plan as its walk consults it, entry by entry. Without a plan every entry
// is simply tried, as a move without notes does.
class PlannedMerge final
{
public:
    PlannedMerge(const MergePlan* plan, MergeNotes* notes) : m_plan(plan), m_notes(notes) {}

    // The entry stays in its source: refused, or left by the user's choice.
    bool Stays(const WalkEntry& entry);
    bool Refused(const WalkEntry& entry) const;
    // The name it takes in the bin: its own, or a free one (keep both).
    std::string NameOf(const WalkEntry& entry) const;
    // What stands at its name goes aside first (replace): now, or handed over to a flush.
    int PutAside(const WalkEntry& entry);
    void TakeBack(const WalkEntry& entry);
    MergeNotes::KeepHooks HandOver(const WalkEntry& entry);
    // Some entry was left: the folders holding it stay.
    bool AnyLeft() const { return m_anyLeft; }

private:
    const PlannedEntry* Find(const WalkEntry& entry) const;
    bool Aside(const WalkEntry& entry) const;

    const MergePlan* m_plan;
    MergeNotes* m_notes;
    bool m_anyLeft = false;
};

} // namespace karvel::transfer
