#include "core/engine/transfer/StagedTree.h"

#include "core/engine/transfer/FileMove.h"
#include "core/system/TestPause.h"

#include <cerrno>
#include <fcntl.h>
#include <new>

namespace karvel::transfer {

namespace {

constexpr int kNamesTried = 8;

int Duplicate(int fd)
{
    return ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
}

} // namespace

int StagedTree::Build(int fromParent, const std::string& name, int toParent, const std::string& toName, bool move,
                      std::vector<std::string>* mountPoints, std::unique_ptr<StagedTree>& tree)
{
    // A move's source must be able to go once its copy is complete; else nothing is made.
    struct stat parent;
    if (move && (::fstat(fromParent, &parent) != 0 || !FolderLetsGo(fromParent)))
        return errno != 0 ? errno : EACCES;
    std::unique_ptr<StagedTree> staged(new StagedTree);
    staged->m_fromParent = UniqueFd(Duplicate(fromParent));
    staged->m_toParent = UniqueFd(Duplicate(toParent));
    if (!staged->m_fromParent.Ok() || !staged->m_toParent.Ok())
        return errno;
    staged->m_name = name;
    staged->m_toName = toName;
    staged->m_move = move;
    // A hidden name that stands already is someone else's: another is chosen, a few times.
    int error = 0;
    bool taken = false;
    ino_t root = 0;
    const std::size_t mountsBefore = mountPoints ? mountPoints->size() : 0;
    for (int attempt = 0; attempt < kNamesTried; ++attempt) {
        if (mountPoints)
            mountPoints->resize(mountsBefore); // as the attempt before found them
        staged->m_hidden = UniqueTempName();
        FolderCopier copier(move ? Existing::Refuse : Existing::Replace, staged->m_hidden,
                            move ? &staged->m_notes : nullptr, mountPoints, false, move ? &parent : nullptr);
        copier.BuildHidden();
        try {
            const bool walked = TreeWalk::Run(fromParent, name, toParent, copier);
            error = copier.Ok() && !walked ? kUnnamedFailure : copier.Error();
        } catch (const std::bad_alloc&) {
            error = ENOMEM; // out of memory in a huge tree: taken back like any failed copy
        }
        staged->m_files = copier.Files();
        root = copier.HiddenRoot();
        taken = copier.HiddenRootTaken();
        if (!taken)
            break;
    }
    PauseForTest("folder-built");
    if (root == 0) // nothing of ours stands under that name
        return taken ? EEXIST : (error != 0 ? error : kUnnamedFailure);
    if (error != 0 || !staged->HoldsRoot(root)) {
        staged->DropHidden(root);
        return error != 0 ? error : kUnnamedFailure;
    }
    tree = std::move(staged);
    return 0;
}

bool StagedTree::HoldsRoot(ino_t root)
{
    return ::fstatat(m_toParent.fd, m_hidden.c_str(), &m_root, AT_SYMLINK_NOFOLLOW) == 0 && m_root.st_ino == root &&
           S_ISDIR(m_root.st_mode);
}

void StagedTree::DropHidden(ino_t root)
{
    struct stat now;
    if (::fstatat(m_toParent.fd, m_hidden.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_ino == root)
        RemoveTree(m_toParent.fd, m_hidden); // only the folder made here: a name taken over stays
}

int StagedTree::Name()
{
    bool unchanged = true;
    if (m_move) {
        try {
            UnchangedSinceCopy check(m_notes);
            unchanged = TreeWalk::Run(m_fromParent.fd, m_name, -1, check) && check.Ok();
        } catch (const std::bad_alloc&) {
            unchanged = false;
        }
    }
    const int renamed = unchanged ? RenameNoReplace({m_toParent.fd, ".", m_hidden}, {m_toParent.fd, ".", m_toName})
                                  : kUnnamedFailure; // written to meanwhile: the source stays whole
    if (renamed != 0) {
        DropHidden(m_root.st_ino);
        return renamed;
    }
    m_named = true;
    PauseForTest("folder-placed");
    return 0;
}

int StagedTree::Sync() const
{
    return SyncFileSystemOf(m_toParent.fd, m_named ? m_toName : m_hidden);
}

void StagedTree::Drop()
{
    if (m_named)
        RemoveTree(m_toParent.fd, m_toName);
    else
        DropHidden(m_root.st_ino);
}

int StagedTree::RemoveSource()
{
    if (!m_move)
        return 0;
    SourceRemoval removal(m_notes, m_toName);
    const bool walked = TreeWalk::Run(m_fromParent.fd, m_name, m_toParent.fd, removal);
    return walked && removal.All() ? 0 : kUnnamedFailure;
}

} // namespace karvel::transfer
