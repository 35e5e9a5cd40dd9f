/*
 * Undoes a merging move record by record. MoveMergedBack goes through the records last first,
 * opens each entry's folder beneath the merged folder and, through SourceFolders, its match in the
 * source, made again owner-only where it is gone. It then copies or moves the entry back and
 * restores what it replaced. A failure does not stop the loop but becomes an EntryLeft.
 * FolderEmptied records move nothing; SourceFolders::Settle gives those folders their modes and
 * times once every entry is back.
 */
#include "core/engine/undo/MergedMoveBack.h"

#include "core/engine/Transfers.h"
#include "core/engine/journal/KeptFiles.h"
#include "core/engine/transfer/SafeNames.h"
#include "core/engine/transfer/UniqueFd.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>

namespace karvel::undo {
namespace {

using Kind = journal::InsideRecord::Kind;

// "a/b/c" gives "a/b"; a top-level "c" gives "".
std::string ParentOf(const std::string& inside)
{
    const auto slash = inside.find_last_of('/');
    return slash == std::string::npos ? std::string() : inside.substr(0, slash);
}

// With no slash, find_last_of gives npos and npos + 1 wraps to 0, so "c" stays "c"; "a/b/c" gives
// "c".
std::string NameOf(const std::string& inside)
{
    return inside.substr(inside.find_last_of('/') + 1);
}

// The source side: the moved folder and its folders below, made again where the move
// removed them (owner-only until their modes come back at the end).
class SourceFolders
{
public:
    SourceFolders(int parent, std::string name) : m_parent(parent), m_name(std::move(name)) {}

    // The folder inside (a path below the moved folder, "" for itself) open, made as needed.
    int Open(const std::string& inside, transfer::UniqueFd& fd)
    {
        bool made = false;
        // Each call starts again from the moved folder's own name, making it with 0700 if the move
        // removed it; made is never looked at.
        fd = transfer::UniqueFd{transfer::OpenOrMakeFolder(m_parent, m_name, 0700, made)};
        if (!fd.Ok())
            return errno;
        std::size_t at = 0;
        while (at < inside.size()) {
            // Splits at each slash: "a/b" opens or makes "a", then "b" inside it; no further slash
            // counts as the end of the string.
            const std::size_t slash = std::min(inside.find('/', at), inside.size());
            const std::string part = inside.substr(at, slash - at);
            transfer::UniqueFd next{transfer::OpenOrMakeFolder(fd.fd, part, 0700, made)};
            if (!next.Ok())
                return errno;
            // Moving next in closes the folder one level up, so only the deepest stays open.
            fd = std::move(next);
            at = slash + 1;
        }
        return 0;
    }

    // The modes and times the emptied folders had, deepest first (entries put back change them).
    void Settle(const std::vector<journal::InsideRecord>& inside)
    {
        std::vector<const journal::InsideRecord*> emptied;
        for (const auto& entry : inside)
            if (entry.kind == Kind::FolderEmptied)
                emptied.push_back(&entry);
        // A folder's path is always longer than its parent's, so each folder is set before its
        // parent, whose mode might otherwise take away the search right needed to reach it.
        std::sort(emptied.begin(), emptied.end(),
                  [](const auto* a, const auto* b) { return a->inside.size() > b->inside.size(); });
        for (const auto* entry : emptied) {
            transfer::UniqueFd folder;
            // A folder that cannot be reached is passed by without a report.
            if (Reach(entry->inside, folder) != 0)
                continue;
            ::fchmod(folder.fd, static_cast<mode_t>(entry->mode));
            // UTIME_OMIT leaves the access time as it is; only the modification time is set back.
            const timespec times[2] = {{0, UTIME_OMIT}, {entry->modifiedSec, entry->modifiedNsec}};
            ::futimens(folder.fd, times);
        }
    }

private:
    // The folder inside, only where it stands.
    int Reach(const std::string& inside, transfer::UniqueFd& fd) const
    {
        // Unlike Open, reaches only through OpenBeneath from the held parent and never makes
        // anything.
        const std::string path = inside.empty() ? m_name : m_name + "/" + inside;
        fd = transfer::UniqueFd{transfer::OpenBeneath(m_parent, path, O_RDONLY | O_DIRECTORY)};
        return fd.Ok() ? 0 : errno;
    }

    int m_parent;
    std::string m_name;
};

} // namespace

std::vector<EntryLeft> MoveMergedBack(int merged, int sourceParent, const std::string& sourceName,
                                      const std::vector<journal::InsideRecord>& inside)
{
    std::vector<EntryLeft> left;
    SourceFolders source(sourceParent, sourceName);
    // Last record first: entries come back in the reverse of the order the move recorded them.
    for (auto it = inside.rbegin(); it != inside.rend(); ++it) {
        const journal::InsideRecord& entry = *it;
        if (entry.kind == Kind::FolderEmptied)
            continue;
        const std::string parent = ParentOf(entry.inside);
        const std::string name = NameOf(entry.inside);
        // A top-level entry uses a duplicate of merged, so this UniqueFd closes only its own copy
        // and the caller's descriptor stays open; deeper ones get an O_PATH handle.
        const transfer::UniqueFd binFolder{parent.empty()
                                               ? ::fcntl(merged, F_DUPFD_CLOEXEC, 0)
                                               : transfer::OpenBeneath(merged, parent, O_PATH | O_DIRECTORY)};
        transfer::UniqueFd sourceFolder;
        // The source folder is made only once the bin folder was found; otherwise its errno is the
        // entry's error.
        int error = binFolder.Ok() ? source.Open(parent, sourceFolder) : errno;
        // A file put under another name goes back under the name it had in the source.
        const std::string sourceEntry = entry.kind == Kind::FilePutAs ? entry.fromName : name;
        if (error == 0 && entry.kind == Kind::FoundInPlace) {
            // A twin stood there: the move only let its source go. A copy of it comes back.
            error = transfer::CopyEntry({binFolder.fd, ".", name}, {sourceFolder.fd, ".", sourceEntry},
                                        {transfer::Existing::Refuse, true, {}});
        } else if (error == 0) {
            struct stat st;
            if (::fstatat(binFolder.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                error = errno; // gone from the bin since
            } else if (!ShellCopy(transfer::Place{binFolder.fd, ".", name},
                                  transfer::Place{sourceFolder.fd, ".", sourceEntry}, kShellMove, nullptr, nullptr,
                                  nullptr, &error)) {
                // ShellCopy may fail without setting error; EEXIST is recorded then, so the entry
                // is still reported.
                error = error != 0 ? error : EEXIST;
            } else if (entry.kind == Kind::Replaced) {
                // Once the entry has left the bin, the file it replaced there comes back to its
                // name from where it was kept.
                error = journal::RestoreKept({entry.keptAt, entry.keptInfo}, {binFolder.fd, ".", name});
            }
        }
        if (error != 0)
            left.push_back({entry.inside, ApiErrorText(error)});
    }
    // Runs even when entries were left, so folders made again still get their modes.
    source.Settle(inside);
    return left;
}

} // namespace karvel::undo
