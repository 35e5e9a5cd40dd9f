#include "core/engine/transfer/MergePlan.h"

#include "core/engine/transfer/SameEntry.h"
#include "core/engine/transfer/TreeWalk.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace karvel::transfer {
namespace {

class MergePlanner final : public TreeVisitor
{
public:
    MergePlanner(int target, MergeNotes& merge, MergePlan& plan) : m_target(target), m_merge(merge), m_plan(plan) {}

    Step EnterFolder(const WalkEntry& entry, FolderVisit& visit) override
    {
        if (visit.fd < 0)
            return Step::Skip; // the copy fails it
        if (entry.depth == 0)
            return Step::Enter;
        const std::string inside = entry.walk.PathBelowRoot(entry.name);
        struct stat there;
        if (::fstatat(m_target, inside.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0)
            m_merge.Put(inside, true);
        return Step::Enter;
    }

    Step File(const WalkEntry& entry) override
    {
        const std::string inside = entry.walk.PathBelowRoot(entry.name);
        const Place to{m_target, ".", inside};
        struct stat there;
        MergeStep step = MergeStep::Put;
        if (::fstatat(m_target, inside.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0) {
            // Not there yet, or not yet named: an earlier item's copy waits for its flush.
            if (m_merge.PutByThisRun(inside))
                step = MergeStep::Replace;
            m_merge.Put(inside, false);
        } else if (m_merge.PutByThisRun(inside)) {
            step = MergeStep::Replace;
            m_merge.Put(inside, false);
        } else if (const int refused = S_ISDIR(there.st_mode) ? EISDIR : MayReplace(to)) {
            step = MergeStep::Refuse; // "Access Denied", as for a loose file
            m_merge.Refused(inside, refused);
        } else if (HoldsSameEntry({entry.parent, ".", entry.name}, to)) {
            step = MergeStep::Leave;
            m_merge.FoundInPlace(inside);
        } else {
            step = m_merge.Reserve(inside) == 0 ? MergeStep::Keep : MergeStep::Refuse;
        }
        m_plan.emplace(inside, step);
        return Step::Enter;
    }

    Step LeaveFolder(const WalkEntry&, const FolderVisit&) override { return Step::Enter; }

private:
    int m_target;
    MergeNotes& m_merge;
    MergePlan& m_plan;
};

} // namespace

bool PlanMerge(int fromParent, const std::string& name, int targetFolder, MergeNotes& merge, MergePlan& plan)
{
    MergePlanner planner(targetFolder, merge, plan);
    return TreeWalk::Run(fromParent, name, -1, planner);
}

} // namespace karvel::transfer
