#pragma once

// Walking a folder tree of any depth without recursion: every call works on the descriptor of
// the folder that holds the entry and the entry's own name (never a path per level), memory
// grows by one small record per level, and only the deepest few levels stay open whatever the
// limit on descriptors is: an ancestor closed on the way down is opened again through ".." of
// its child on the way up, and must still be the same folder (device and inode), else the walk
// fails rather than act on a folder that was moved meanwhile.
//
// A walk can go along a second tree, its mirror (the target of a copy, the folder merged into):
// the visitor opens or makes each mirror folder, the walk keeps it open beside its twin.

#include <cstdint>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace karvel::transfer {

class TreeWalk;

struct FolderVisit;

// An entry met by the walk, in the folder that holds it.
struct WalkEntry
{
    const TreeWalk& walk;
    int parent;                            // the folder holding the entry, open
    int mirrorParent;                      // its twin in the mirror tree, or -1
    const char* name;                      // the entry's name in parent
    const struct FolderVisit* parentVisit; // the holding folder's, or nullptr for the walk's root
    std::size_t depth;                     // 0 for the root folder itself
    ino_t inode;                           // as the listing gave it (0 for the root)
};

// A folder about to be walked: opened (fd, st), or not (fd -1, error set).
struct FolderVisit
{
    int fd = -1;
    int error = 0;
    struct stat st
    {
    };
    int mirror = -1;       // the visitor's mirror folder, handed over to the walk
    std::uint32_t tag = 0; // the visitor's own note for this folder, given back on leaving
};

class TreeVisitor
{
public:
    enum class Step
    {
        Enter, // walk into the folder (for a folder); go on (for a file)
        Skip,  // pass it by (a folder's entries are not listed, and it is not left)
        Stop,  // end the whole walk
    };

    virtual ~TreeVisitor() = default;
    // A folder, opened. Enter walks into it; in a walk with a mirror it then needs visit.mirror.
    virtual Step EnterFolder(const WalkEntry& entry, FolderVisit& visit) = 0;
    // Anything but a folder (a file, a link, a device...).
    virtual Step File(const WalkEntry& entry) = 0;
    // A folder whose entries have all been met; visit as EnterFolder left it.
    virtual Step LeaveFolder(const WalkEntry& entry, const FolderVisit& visit) = 0;
};

class TreeWalk final
{
public:
    // Levels kept open below the deepest: a walk holds at most about twice this many
    // descriptors (with a mirror), so two nested walks stay well within a limit of 64.
    static constexpr std::size_t kOpenLevels = 8;

    // Walks the folder name inside parent; mirrorParent is where its mirror belongs (or -1).
    // False when the walk itself failed: a listing broke off, or a folder was moved under it.
    // A visitor's own failures are its to keep.
    static bool Run(int parent, const std::string& name, int mirrorParent, TreeVisitor& visitor);

    // The path of name below the walk's root ("" for the root), for a log line or a report.
    std::string PathBelowRoot(const char* name) const;
    // Its length in bytes, told without building it.
    std::size_t PathLengthBelowRoot(const char* name) const;

private:
    struct Pending
    {
        std::string name;
        unsigned char type = 0;
        ino_t inode = 0;
    };
    struct Level
    {
        std::string name;
        FolderVisit visit;
        void* listing = nullptr;      // the open listing (a DIR), or nullptr once closed
        std::vector<Pending> pending; // the rest of a listing read out when it was closed
        std::size_t next = 0;         // the next of pending
        dev_t mirrorDevice = 0;       // the mirror's, to know it again when reopened
        ino_t mirrorInode = 0;
        std::size_t pathLength = 0; // of its path below the root, with a "/" after it
    };

    TreeWalk(int parent, int mirrorParent, TreeVisitor& visitor);
    ~TreeWalk();
    bool Walk(const std::string& name);
    TreeVisitor::Step Visit(const Pending& found);
    bool NextEntry(Level& level, Pending& found);
    bool Leave();
    void CloseShallowLevel();
    bool ReopenParentOfTop();
    WalkEntry EntryIn(const char* name, ino_t inode) const; // of the deepest level (or the root)
    void Close(Level& level);

    int m_parent;
    int m_mirrorParent;
    TreeVisitor& m_visitor;
    std::vector<Level> m_levels;
    std::size_t m_firstOpen = 0; // levels before this one are closed
    bool m_broken = false;
};

// Removes the entry name inside dir, a folder with all it holds.
void RemoveTree(int dir, const std::string& name);

} // namespace karvel::transfer
