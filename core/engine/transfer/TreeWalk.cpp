/*
 * Runs the walk declared in TreeWalk.h. Walk visits the root, then keeps taking the next entry of
 * the deepest level: folders go to Visit, which opens them, asks the visitor and pushes a Level,
 * and Leave runs when a listing runs out. m_levels is the stack of folders from the root down.
 * CloseShallowLevel reads out and closes levels above the deepest kOpenLevels, and Leave reopens a
 * closed parent through its child's ".." before popping. m_broken records failures of the walk
 * itself and is what Walk returns; RemoveTree uses the same walk with a visitor that deletes on
 * the way out.
 */
#include "core/engine/transfer/TreeWalk.h"

#include "core/system/TestPause.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace karvel::transfer {

namespace {

// True only for "." and ".."; names such as "..a" or ".x" are real entries and are walked.
bool IsDotOrDotDot(const char* name)
{
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

DIR* Listing(void* listing)
{
    return static_cast<DIR*>(listing);
}

bool SameFolder(const struct stat& a, dev_t device, ino_t inode)
{
    return a.st_dev == device && a.st_ino == inode;
}

// Everything below a folder taken away, deepest first, made writable on the way.
class Removal final : public TreeVisitor
{
public:
    // A folder that could not be opened gets Enter here too; Visit turns that into Skip, so its
    // entries stay where they are.
    Step EnterFolder(const WalkEntry&, FolderVisit& visit) override
    {
        if (visit.fd >= 0)
            ::fchmod(visit.fd, 0700); // a folder still being built may hold its final, read-only modes
        PauseForTest("removing-folder");
        return Step::Enter;
    }
    Step File(const WalkEntry& entry) override
    {
        ::unlinkat(entry.parent, entry.name, 0);
        return Step::Enter;
    }
    // Runs once every entry below was met, so the folder is empty unless an unlink failed; no
    // failure is reported and the walk goes on.
    Step LeaveFolder(const WalkEntry& entry, const FolderVisit&) override
    {
        ::unlinkat(entry.parent, entry.name, AT_REMOVEDIR);
        return Step::Enter;
    }
};

} // namespace

// A plain unlink takes any non-folder at once; only EISDIR or EPERM, the errors unlinking a folder
// gives, lead on to the walk, and any other failure, such as a missing name, ends here with
// nothing done.
void RemoveTree(int dir, const std::string& name)
{
    if (::unlinkat(dir, name.c_str(), 0) == 0 || (errno != EISDIR && errno != EPERM))
        return;
    Removal removal;
    // The walk's own result is dropped, so RemoveTree reports nothing.
    TreeWalk::Run(dir, name, -1, removal);
}

TreeWalk::TreeWalk(int parent, int mirrorParent, TreeVisitor& visitor)
    : m_parent(parent), m_mirrorParent(mirrorParent), m_visitor(visitor)
{
}

TreeWalk::~TreeWalk()
{
    // Closes whatever levels are still stacked when a visitor stopped the walk or it broke off.
    for (Level& level : m_levels)
        Close(level);
}

bool TreeWalk::Run(int parent, const std::string& name, int mirrorParent, TreeVisitor& visitor)
{
    TreeWalk walk(parent, mirrorParent, visitor);
    return walk.Walk(name);
}

std::string TreeWalk::PathBelowRoot(const char* name) const
{
    // Before the root is entered there is no path; the loop starts at 1 because the root's name is
    // no part of a path below it: levels root, "a", "bc" and name "x" give "a/bc/x".
    if (m_levels.empty())
        return "";
    std::string path;
    for (std::size_t i = 1; i < m_levels.size(); ++i)
        path += m_levels[i].name + "/";
    return path + name;
}

std::size_t TreeWalk::PathLengthBelowRoot(const char* name) const
{
    // Uses the deepest level's running length: with levels root, "a", "bc" it is 5 ("a/bc/"), so
    // "x" gives 6.
    return m_levels.empty() ? 0 : m_levels.back().pathLength + std::strlen(name);
}

WalkEntry TreeWalk::EntryIn(const char* name, ino_t inode) const
{
    // With no level yet the entry is the root itself, in the caller's parent and mirrorParent at
    // depth 0; otherwise its depth is the count of levels, 1 for the root's children.
    if (m_levels.empty())
        return {*this, m_parent, m_mirrorParent, name, nullptr, 0, 0};
    const Level& level = m_levels.back();
    return {*this, level.visit.fd, level.visit.mirror, name, &level.visit, m_levels.size(), inode};
}

void TreeWalk::Close(Level& level)
{
    // A level whose fdopendir failed, or that was reopened through "..", has no listing and owns
    // only the bare fd.
    if (level.listing)
        ::closedir(Listing(level.listing)); // its descriptor with it
    else if (level.visit.fd >= 0)
        ::close(level.visit.fd);
    if (level.visit.mirror >= 0)
        ::close(level.visit.mirror);
    // All three are reset so a later Close, from the destructor, closes nothing twice.
    level.listing = nullptr;
    level.visit.fd = -1;
    level.visit.mirror = -1;
}

bool TreeWalk::Walk(const std::string& name)
{
    // The root is handed in as a folder whatever it is: if it is not one, openat with O_DIRECTORY
    // fails and the visitor meets it through EnterFolder with fd -1, never File.
    if (Visit({name, DT_DIR, 0}) == TreeVisitor::Step::Stop)
        return !m_broken;
    while (!m_levels.empty()) {
        Pending child;
        // A visitor's Stop ends the loop but, unlike a break-off, does not make Walk return false.
        if (NextEntry(m_levels.back(), child)) {
            if (Visit(child) == TreeVisitor::Step::Stop)
                break;
        } else if (!Leave()) {
            break;
        }
    }
    return !m_broken;
}

TreeVisitor::Step TreeWalk::Visit(const Pending& found)
{
    const char* name = found.name.c_str();
    unsigned char type = found.type;
    const WalkEntry entry = EntryIn(name, found.inode);
    // Some file systems list every type as DT_UNKNOWN; the entry is then looked at without
    // following links, and anything not surely a folder, a failed fstatat included, goes to File.
    if (type == DT_UNKNOWN) {
        struct stat st;
        type = ::fstatat(entry.parent, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
    }
    if (type != DT_DIR)
        return m_visitor.File(entry);

    Level level{name, {}, nullptr, {}, 0, 0, 0, 0};
    if (!m_levels.empty()) // the root's own name is no part of a path below it
        level.pathLength = m_levels.back().pathLength + level.name.size() + 1;
    FolderVisit& visit = level.visit;
    // O_NOFOLLOW: a folder swapped for a link since it was listed fails to open rather than be
    // walked.
    visit.fd = ::openat(entry.parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // The visitor is still asked, seeing fd -1 and the errno, so it can account for the folder.
    if (visit.fd < 0 || ::fstat(visit.fd, &visit.st) != 0) {
        visit.error = errno;
        Close(level);
    }
    TreeVisitor::Step step = m_visitor.EnterFolder(entry, visit);
    // The caller's mirrorParent decides for the root; below it, the parent level's mirror.
    const bool mirrored = m_levels.empty() ? m_mirrorParent >= 0 : m_levels.back().visit.mirror >= 0;
    struct stat mirror;
    if (step == TreeVisitor::Step::Enter &&
        (visit.fd < 0 || (mirrored && (visit.mirror < 0 || ::fstat(visit.mirror, &mirror) != 0))))
        step = TreeVisitor::Step::Skip; // nothing to walk, or no twin to walk beside
    // Any step but Enter closes the level, a mirror the visitor already handed over in
    // visit.mirror included.
    if (step != TreeVisitor::Step::Enter) {
        Close(level);
        return step;
    }
    if (mirrored) {
        level.mirrorDevice = mirror.st_dev;
        level.mirrorInode = mirror.st_ino;
    }
    // fdopendir takes over visit.fd, which Close later frees through closedir.
    level.listing = ::fdopendir(visit.fd);
    if (!level.listing)
        m_broken = true; // walked as empty, and left
    // entry points into the levels; it is not used past this push_back, which may move them.
    m_levels.push_back(std::move(level));
    // Only now may an ancestor be closed; the new deepest level always stays open.
    CloseShallowLevel();
    return step;
}

bool TreeWalk::NextEntry(Level& level, Pending& found)
{
    // A closed level serves, in order from next on, the entries read out before it closed.
    if (!level.listing) {
        if (level.next >= level.pending.size())
            return false;
        found = std::move(level.pending[level.next++]);
        return true;
    }
    // errno is cleared so a null from readdir can be told apart: the end leaves it 0, a failed
    // read sets it.
    errno = 0;
    while (const dirent* entry = ::readdir(Listing(level.listing))) {
        if (IsDotOrDotDot(entry->d_name))
            continue;
        found = {entry->d_name, entry->d_type, entry->d_ino};
        return true;
    }
    if (errno != 0)
        m_broken = true;
    return false;
}

// The deepest levels stay open; the shallowest beyond them has the rest of its listing read
// out and is closed, to be opened again through ".." on the way back up.
void TreeWalk::CloseShallowLevel()
{
    // With kOpenLevels 8 and ten levels all open, levels 0 and 1 are read out and closed and
    // m_firstOpen becomes 2.
    while (m_levels.size() - m_firstOpen > kOpenLevels) {
        Level& level = m_levels[m_firstOpen++];
        Pending found;
        // A read error while draining also marks the walk broken; a reopened level has no listing
        // and keeps its pending list untouched.
        while (level.listing && NextEntry(level, found))
            level.pending.push_back(std::move(found));
        Close(level);
    }
}

bool TreeWalk::ReopenParentOfTop()
{
    // Called with two or more levels and the top still open: ".." is taken from the child, so no
    // path above it is resolved.
    const std::size_t at = m_levels.size() - 2;
    Level& child = m_levels[at + 1];
    Level& level = m_levels[at];
    struct stat st;
    level.visit.fd = ::openat(child.visit.fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (level.visit.fd < 0 || ::fstat(level.visit.fd, &st) != 0 ||
        !SameFolder(st, level.visit.st.st_dev, level.visit.st.st_ino))
        return false;
    if (child.visit.mirror >= 0) {
        level.visit.mirror = ::openat(child.visit.mirror, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (level.visit.mirror < 0 || ::fstat(level.visit.mirror, &st) != 0 ||
            !SameFolder(st, level.mirrorDevice, level.mirrorInode))
            return false;
    }
    // Only this one level is reopened; each later Leave reopens the next ancestor in turn.
    m_firstOpen = at;
    return true;
}

bool TreeWalk::Leave()
{
    // The parent must be reopened before the top is popped, since its ".." is reached through the
    // top's open fd.
    if (m_levels.size() >= 2 && m_levels[m_levels.size() - 2].visit.fd < 0 && !ReopenParentOfTop()) {
        m_broken = true; // a folder on the way was moved or removed meanwhile
        return false;
    }
    Level top = std::move(m_levels.back());
    m_levels.pop_back(); // the entry as its parent holds it; the folder stays open for the visitor
    const TreeVisitor::Step step = m_visitor.LeaveFolder(EntryIn(top.name.c_str(), top.visit.st.st_ino), top.visit);
    Close(top);
    // Keeps m_firstOpen within the stack, so the size minus m_firstOpen in CloseShallowLevel never
    // wraps.
    if (m_firstOpen > m_levels.size())
        m_firstOpen = m_levels.size();
    return step != TreeVisitor::Step::Stop;
}

} // namespace karvel::transfer
