/*
 * Reaches the folders an undo works in and names each item relative to a held descriptor rather
 * than by path. Open must run first: it opens the destination and each distinct source once
 * through OpenRecorded and keeps them in m_destination and m_sources. Every bin is then opened on
 * demand by InBin, one name at a time from the held destination, and cached in m_bins, failures
 * included. InSource only looks up a source opened earlier. RemoveBin drops a bin's cache entry
 * before removing the bin.
 */
#include "core/engine/undo/UndoFolders.h"

#include "core/engine/Transfers.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace karvel::undo {
namespace {

std::string WithoutTrailingSlash(std::string path)
{
    // A lone "/" is kept, so the root stays a path; "/a//" becomes "/a".
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::string ParentOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    // "a/b/c" gives "a/b"; a path without a slash has an empty parent.
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string NameOf(const std::string& path)
{
    // With no slash, npos + 1 wraps to 0, so the whole string is the name.
    return path.substr(path.find_last_of('/') + 1);
}

} // namespace

UndoFolders::Reached UndoFolders::OpenRecorded(const std::string& path, const journal::FolderIdentity& recorded,
                                               bool format1, const std::string& what)
{
    Reached reached;
    struct stat st;
    // A journal of format 1 has no identity to tell the run's folder by: a link that stands
    // at the path now is not followed.
    if (format1 && ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        reached.why = what + " " + path + " is a link now, and the journal cannot tell it was one";
        return reached;
    }
    const int fd = transfer::OpenGivenFolder(path);
    // errno is read right after the open; HoldFolder may then overwrite error with its own
    // failure.
    int error = errno;
    if (fd >= 0)
        reached.folder = transfer::HoldFolder(fd, error);
    if (!reached.folder) {
        reached.gone = error == ENOENT;
        reached.why = reached.gone ? what + " " + path + " is gone"
                                   : what + " " + path + " cannot be opened (" + ApiErrorText(error) + ")";
        return reached;
    }
    // An unknown identity skips the inode check; a known one must equal the held folder's inode.
    if (recorded.Known() && recorded.inode != static_cast<std::uint64_t>(reached.folder->inode)) {
        reached.folder.reset();
        reached.why = what + " " + path + " is another folder than the one the run worked in";
    }
    return reached;
}

bool UndoFolders::Open(const journal::RunJournalContents& run, std::string& why)
{
    const bool format1 = run.format < 2;
    const journal::RunHeader& header = run.header;
    m_destinationPath = WithoutTrailingSlash(header.job.Destination);
    m_destination = OpenRecorded(m_destinationPath, header.destination, format1, "the destination");
    for (std::size_t i = 0; i < header.job.Sources.size(); ++i) {
        const std::string path = WithoutTrailingSlash(header.job.Sources[i]);
        const journal::FolderIdentity recorded =
            i < header.sources.size() ? header.sources[i] : journal::FolderIdentity{};
        // A source named twice in the job is opened only once.
        if (m_sources.count(path) == 0)
            m_sources[path] = OpenRecorded(path, recorded, format1, "its source folder");
    }
    why = m_destination.why;
    // A destination simply gone leaves nothing in its bins: each item says so.
    return m_destination.folder || m_destination.gone;
}

UndoFolders::Reached UndoFolders::OpenBin(const std::string& bin)
{
    Reached reached;
    // With no destination, every bin carries its why and gone.
    if (!m_destination.folder) {
        reached.why = m_destination.why;
        reached.gone = m_destination.gone;
        return reached;
    }
    transfer::HeldFolderPtr folder = m_destination.folder;
    // The bound includes bin.size() so the last name is handled: "x/y" opens "x" then "y". Empty
    // names from "" or "x//y" are skipped, so an empty bin is the destination itself.
    for (std::size_t start = 0; start <= bin.size();) {
        std::size_t slash = bin.find('/', start);
        if (slash == std::string::npos)
            slash = bin.size();
        const std::string name = bin.substr(start, slash - start);
        start = slash + 1;
        if (name.empty())
            continue;
        int error = 0;
        // Each name is opened below the folder reached so far, never through a full path.
        const int fd = transfer::OpenFolderAt(folder->fd.fd, name);
        error = errno;
        folder = fd >= 0 ? transfer::HoldFolder(fd, error) : nullptr;
        if (!folder) {
            reached.gone = error == ENOENT;
            reached.why = reached.gone ? "its bin " + bin + " is gone"
                          : error == ELOOP || error == ENOTDIR
                              ? "its bin " + bin + " is a link or no folder now: it is not followed"
                              : "its bin " + bin + " cannot be opened (" + ApiErrorText(error) + ")";
            return reached;
        }
    }
    reached.folder = folder;
    return reached;
}

ItemFolder UndoFolders::InBin(const std::string& to)
{
    ItemFolder item;
    item.name = NameOf(to);
    const std::string parent = ParentOf(to);
    // For a destination of "/" the prefix stays "/" rather than "//".
    const std::string prefix = m_destinationPath == "/" ? "/" : m_destinationPath + "/";
    // Destination "/d" and to "/d/x/y/f" give parent "/d/x/y" and bin "x/y"; "/dx/f" fails the
    // prefix test.
    if (parent != m_destinationPath && parent.compare(0, prefix.size(), prefix) != 0) {
        item.why = "it is not in the run's destination";
        return item;
    }
    const std::string bin = parent == m_destinationPath ? std::string() : parent.substr(prefix.size());
    auto found = m_bins.find(bin);
    // A failed open is cached too, so every item in that bin reports the same why.
    if (found == m_bins.end())
        found = m_bins.emplace(bin, OpenBin(bin)).first;
    item.folder = found->second.folder;
    item.why = found->second.why;
    item.gone = found->second.gone;
    return item;
}

ItemFolder UndoFolders::InSource(const std::string& from)
{
    ItemFolder item;
    item.name = NameOf(from);
    // The parent loses trailing slashes to match how Open keyed m_sources.
    const auto found = m_sources.find(WithoutTrailingSlash(ParentOf(from)));
    if (found == m_sources.end()) {
        item.why = "its source folder is not one of the run's";
        return item;
    }
    item.folder = found->second.folder;
    item.why = found->second.why;
    item.gone = found->second.gone;
    return item;
}

bool UndoFolders::RemoveBin(const std::string& bin, bool dryRun, bool& exists)
{
    exists = false;
    const std::string parent = ParentOf(bin);
    // Bin "x/y" becomes "/d/x/y", so InBin holds bin "x" and the name "y".
    const ItemFolder in = InBin(m_destinationPath + (parent.empty() ? "" : "/" + parent) + "/" + NameOf(bin));
    struct stat st;
    // Only a folder counts; a link standing there is not followed.
    if (!in.Ok() || ::fstatat(in.Fd(), in.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode))
        return false;
    exists = true;
    if (dryRun)
        return false;
    // Erased first so no later InBin uses the removed folder's held descriptor; AT_REMOVEDIR fails
    // unless the bin is empty.
    m_bins.erase(bin); // held no longer
    return ::unlinkat(in.Fd(), in.name.c_str(), AT_REMOVEDIR) == 0;
}

} // namespace karvel::undo
