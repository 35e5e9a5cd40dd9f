#pragma once

// A folder copied, or moved, across to its bin under a hidden name, waiting for its batch's
// flush: once the data of all the batch's files and folders is on the disk it takes its name,
// and once that name is on the disk too a moved folder's source goes. Many folders so wait
// for the disk together, a few times per run rather than once per folder.

#include "core/engine/transfer/TreeCopy.h"
#include "core/engine/transfer/UniqueFd.h"

#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace karvel::transfer {

class StagedTree final
{
public:
    // Copies fromParent/name into toParent under a hidden name, to be called toName. A move
    // first makes sure its source may go afterwards, and notes what it copied to check it
    // again. 0 with the tree set, or the errno with nothing made. mountPoints as CopyFolder's.
    static int Build(int fromParent, const std::string& name, int toParent, const std::string& toName, bool move,
                     std::vector<std::string>* mountPoints, std::unique_ptr<StagedTree>& tree);

    // The data is on the disk: the copy takes its name, a move's only while its source is as
    // it was copied. On failure the copy is gone. 0 or the errno.
    int Name();
    // Puts the copy's file system on the disk (when no batch does): 0 or the errno.
    int Sync() const;
    // The copy goes, unnamed (its data did not reach the disk) or named (its name did not).
    void Drop();
    // A move's source, once the name is on the disk; what cannot go takes its copy back.
    int RemoveSource();

    bool Move() const { return m_move; }
    int ToParent() const { return m_toParent.fd; }
    const std::string& ToName() const { return m_toName; }
    // Entries other than folders in the copy.
    std::size_t Files() const { return m_files; }
    // The copy's root folder: what the item became.
    const struct stat& Root() const { return m_root; }

private:
    StagedTree() = default;
    // The hidden name still holds the folder made as root (an inode), m_root its state now.
    bool HoldsRoot(ino_t root);
    // The hidden name removed, if it still holds the folder made as root.
    void DropHidden(ino_t root);

    UniqueFd m_fromParent;
    UniqueFd m_toParent;
    std::string m_name;
    std::string m_toName;
    std::string m_hidden;
    bool m_move = false;
    bool m_named = false;
    MoveNotes m_notes;
    std::size_t m_files = 0;
    struct stat m_root
    {
    };
};

} // namespace karvel::transfer
