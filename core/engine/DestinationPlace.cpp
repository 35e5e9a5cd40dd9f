/*
 * Works out, from two open folders, whether the destination is the source itself or lies below it.
 * It compares device and inode numbers and walks the destination's ".." chain one O_PATH
 * descriptor at a time. When the walk reaches the source, the node just below the source is kept,
 * so HoldsDestination can recognise that entry by identity. IsBinOrHoldsBins combines this with
 * the bin-naming rules, so a folder sorted into itself skips its own bins.
 */
#include "core/engine/DestinationPlace.h"

#include "core/engine/DateBinName.h"
#include "core/engine/Utf8Case.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace karvel {

namespace {

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool SameNode(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

// When either folder cannot be opened, the place keeps its defaults: neither the source nor inside
// it; both descriptors are closed in every case, since the other constructor duplicates what it
// keeps.
DestinationPlace::DestinationPlace(const std::string& source, const std::string& destination)
{
    const int from = ::open(source.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    const int to = ::open(destination.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (from >= 0 && to >= 0)
        *this = DestinationPlace(from, to);
    if (from >= 0)
        ::close(from);
    if (to >= 0)
        ::close(to);
}

DestinationPlace::DestinationPlace(int source, int destination)
{
    struct stat folder, here;
    // A duplicate, so the walk can close each folder it leaves without closing the caller's
    // destination.
    int at = ::fcntl(destination, F_DUPFD_CLOEXEC, 0);
    if (::fstat(source, &folder) != 0 || at < 0 || ::fstat(at, &here) != 0) {
        if (at >= 0)
            ::close(at);
        return;
    }
    m_isSource = SameNode(here, folder);
    // Up through the real parents, one descriptor at a time, until the source or the root.
    while (!m_isSource) {
        // ".." is opened relative to the folder just reached, so the walk follows real parents,
        // not the text of a path.
        const int up = ::openat(at, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
        struct stat parent;
        // At the root, ".." is the same node, which ends the walk; so does any error.
        if (up < 0 || ::fstat(up, &parent) != 0 || SameNode(parent, here)) {
            if (up >= 0)
                ::close(up);
            break;
        }
        ::close(at);
        at = up;
        // For source /a and destination /a/b/c, the walk goes c to b, then b to a; at a it
        // matches, and here is b, whose identity is stored as the holder.
        if (SameNode(parent, folder)) {
            m_inside = true;
            m_holderDevice = here.st_dev;
            m_holderInode = here.st_ino;
            break;
        }
        here = parent;
    }
    ::close(at);
}

bool DestinationPlace::HoldsDestination(const std::string& source, const std::string& name) const
{
    // The source path ends with '/', so appending the name gives the entry's path relative to the
    // working directory.
    return HoldsDestination(AT_FDCWD, source + name);
}

bool DestinationPlace::HoldsDestination(int source, const std::string& name) const
{
    struct stat st;
    // AT_SYMLINK_NOFOLLOW: a link to the holder has its own inode, so it is not taken for the
    // holder.
    return m_inside && ::fstatat(source, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == m_holderDevice &&
           st.st_ino == m_holderInode;
}

namespace {

bool IsBin(const DestinationPlace& place, const SieveJob& job, const BinNamer& namer, const BinCache& made,
           const std::string& folderName)
{
    // Names count as bins only when the destination is the source itself.
    if (!place.IsSource())
        return false;
    if (made.Contains(folderName))
        return true;
    if (job.DirectoryMode == DirectoryMode::ByDate)
        return CouldBeDateBin(job.DateMask, folderName) || namer.IsUndatedBin(folderName);
    // Without a catch-all, every other first character has a bin named by itself.
    return !namer.UsesCatchAll() && FirstCharacterUpper(folderName) == folderName && !IsDigit(folderName[0]);
}

} // namespace

bool IsBinOrHoldsBins(const DestinationPlace& place, const SieveJob& job, const BinNamer& namer, const BinCache& made,
                      const std::string& source, const std::string& folderName)
{
    // The destination-holder test comes first; it needs no naming rules.
    return place.HoldsDestination(source, folderName) || IsBin(place, job, namer, made, folderName);
}

bool IsBinOrHoldsBins(const DestinationPlace& place, const SieveJob& job, const BinNamer& namer, const BinCache& made,
                      int source, const std::string& folderName)
{
    return place.HoldsDestination(source, folderName) || IsBin(place, job, namer, made, folderName);
}

} // namespace karvel
