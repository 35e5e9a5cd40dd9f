#include "core/engine/transfer/MergePlan.h"

#include "core/engine/transfer/SafeNames.h"
#include "core/engine/transfer/TreeWalk.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace karvel::transfer {
namespace {

class MergePlanner final : public TreeVisitor
{
public:
    MergePlanner(int target, MergeNotes& merge, MergePlan& plan, bool move)
        : m_target(target), m_merge(merge), m_plan(plan), m_move(move)
    {
    }

    Step EnterFolder(const WalkEntry& entry, FolderVisit& visit) override
    {
        if (visit.fd < 0)
            return Step::Skip; // the copy fails it
        if (entry.depth == 0)
            return Step::Enter;
        const std::string inside = entry.walk.PathBelowRoot(entry.name);
        struct stat there;
        int error = 0;
        const Place to = InTarget(inside, error);
        const bool stands = error == 0 && ::fstatat(to.base, to.name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0;
        if (error == 0 && !stands) {
            m_merge.Put(inside, true);
            if (!m_move)
                return Step::Enter;
            m_plan.emplace(inside, PlannedEntry{NameStep::Put, {}}); // moved whole
            return Step::Skip;
        }
        if (m_move && (error != 0 || !S_ISDIR(there.st_mode))) {
            // A file (or a link) stands at a folder's name inside: it stays, or is left by choice.
            const bool leave = error == 0 && m_merge.OnClash() == NameClash::Leave;
            if (leave)
                m_merge.Left(inside);
            m_plan.emplace(inside, PlannedEntry{leave ? NameStep::Leave : NameStep::Refuse, {}});
            return Step::Skip;
        }
        return Step::Enter;
    }

    Step File(const WalkEntry& entry) override
    {
        const std::string inside = entry.walk.PathBelowRoot(entry.name);
        int error = 0;
        const Place to = InTarget(inside, error);
        struct stat there;
        const bool stands = error == 0 && ::fstatat(to.base, to.name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0;
        // Not there yet may also be an earlier item's copy waiting for its flush.
        NameQuestion question;
        question.clash = m_merge.OnClash();
        question.move = m_move;
        question.there = stands ? &there : nullptr;
        if (m_merge.PutByThisRun(inside)) {
            question.claim = Claim::CopiedFile;
            question.claimPending = true;
        }
        NameDecision decision = error != 0 ? NameDecision{NameStep::Refuse, error} // a link or a file in the way
                                           : DecideName({entry.parent, ".", entry.name}, to, question);
        switch (decision.step) {
        case NameStep::Put:
        case NameStep::ReplaceOwn:
        case NameStep::Merge:
            m_merge.Put(inside, false);
            break;
        case NameStep::FoundInPlace:
            m_merge.FoundInPlace(inside);
            break;
        case NameStep::Refuse:
            m_merge.Refused(inside, decision.error); // "Access Denied", as for a loose file
            break;
        case NameStep::KeepAside:
            if (m_merge.Reserve(inside) != 0)
                decision.step = NameStep::Refuse;
            break;
        case NameStep::KeepBoth:
            if (!KeepBoth(inside, to, decision))
                break;
            m_plan.emplace(inside, PlannedEntry{decision.step, m_keptAs});
            return Step::Enter;
        case NameStep::Leave:
        case NameStep::Settle:
            // The copy's file stays in its source folder.
            m_merge.Left(inside);
            decision.step = NameStep::Leave;
            break;
        }
        m_plan.emplace(inside, PlannedEntry{decision.step, {}});
        return Step::Enter;
    }

    Step LeaveFolder(const WalkEntry& entry, const FolderVisit& visit) override
    {
        if (m_move && visit.fd >= 0) // emptied and removed by the move: an undo makes it again
            m_merge.Emptied(entry.depth == 0 ? std::string() : entry.walk.PathBelowRoot(entry.name), visit.st);
        return Step::Enter;
    }

private:
    // The free name the entry takes beside the file of its name (m_keptAs); false with the
    // decision a refusal when there is none.
    bool KeepBoth(const std::string& inside, const Place& to, NameDecision& decision)
    {
        const std::string folder = inside.substr(0, inside.size() - to.name.size());
        int error = 0;
        m_keptAs = FreeName(
            to, false, [&](const std::string& name) { return m_merge.PutByThisRun(folder + name); }, error);
        if (m_keptAs.empty()) {
            m_merge.Refused(inside, error);
            decision = {NameStep::Refuse, error};
            return false;
        }
        m_merge.PutAs(inside, folder + m_keptAs);
        return true;
    }

    // The entry's place in the folder merged into, its folder reached one name at a time and
    // never through a link (error set then).
    Place InTarget(const std::string& inside, int& error)
    {
        const auto slash = inside.find_last_of('/');
        if (slash == std::string::npos)
            return {m_target, ".", inside};
        const std::string folder = inside.substr(0, slash);
        if (folder != m_folderPath || !m_folder) {
            m_folderPath = folder;
            m_folder = HoldFolder(OpenBeneath(m_target, folder, O_PATH | O_DIRECTORY), m_folderError);
            // Only a link or a file in the way refuses the entry; a folder the bin lacks, or one
            // deeper than a path can name, is looked at as missing (the copy's own walk decides).
            if (m_folderError != ELOOP && m_folderError != ENOTDIR && m_folderError != EXDEV)
                m_folderError = 0;
        }
        error = m_folderError;
        if (!m_folder)
            return {-1, ".", inside.substr(slash + 1)}; // its folder is not there: nor is it
        return {m_folder->fd.fd, ".", inside.substr(slash + 1), m_folder};
    }

    int m_target;
    MergeNotes& m_merge;
    MergePlan& m_plan;
    bool m_move;
    std::string m_folderPath; // the folder InTarget last reached, and what came of it
    HeldFolderPtr m_folder;
    int m_folderError = 0;
    std::string m_keptAs;
};

} // namespace

bool PlanMerge(int fromParent, const std::string& name, int targetFolder, MergeNotes& merge, MergePlan& plan, bool move)
{
    MergePlanner planner(targetFolder, merge, plan, move);
    return TreeWalk::Run(fromParent, name, -1, planner);
}

const PlannedEntry* PlannedMerge::Find(const WalkEntry& entry) const
{
    if (!m_plan)
        return nullptr;
    const auto found = m_plan->find(entry.walk.PathBelowRoot(entry.name));
    return found == m_plan->end() ? nullptr : &found->second;
}

bool PlannedMerge::Stays(const WalkEntry& entry)
{
    const PlannedEntry* planned = Find(entry);
    if (!planned)
        return false;
    if (planned->step == NameStep::Leave)
        m_anyLeft = true;
    return planned->step == NameStep::Leave || planned->step == NameStep::Refuse;
}

bool PlannedMerge::Refused(const WalkEntry& entry) const
{
    const PlannedEntry* planned = Find(entry);
    return planned && planned->step == NameStep::Refuse;
}

std::string PlannedMerge::NameOf(const WalkEntry& entry) const
{
    const PlannedEntry* planned = Find(entry);
    return planned && planned->step == NameStep::KeepBoth ? planned->as : std::string(entry.name);
}

bool PlannedMerge::Aside(const WalkEntry& entry) const
{
    const PlannedEntry* planned = Find(entry);
    return m_notes && planned && planned->step == NameStep::KeepAside;
}

int PlannedMerge::PutAside(const WalkEntry& entry)
{
    return Aside(entry) ? m_notes->PutAside(entry.walk.PathBelowRoot(entry.name)) : 0;
}

void PlannedMerge::TakeBack(const WalkEntry& entry)
{
    if (Aside(entry))
        m_notes->TakeBack(entry.walk.PathBelowRoot(entry.name));
}

MergeNotes::KeepHooks PlannedMerge::HandOver(const WalkEntry& entry)
{
    return Aside(entry) ? m_notes->HandOver(entry.walk.PathBelowRoot(entry.name)) : MergeNotes::KeepHooks{};
}

} // namespace karvel::transfer
