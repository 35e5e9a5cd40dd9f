/*
 * Fills an ItemFacts for one source entry. It decides from the directory entry's kind whether the
 * job takes the entry, and returns early when nothing more is needed. Otherwise it reads the
 * entry's status without following links and redecides from that. It then dates the entry from a
 * taken date, the undated bin, or the local modification time.
 */
#include "core/engine/ItemFacts.h"

#include "core/engine/TakenDate.h"

#include <cerrno>
#include <fcntl.h>

namespace karvel {

ItemFacts ReadItemFacts(const SieveJob& job, const std::string& source, const DirEntry& entry)
{
    // The entry's path is source + entry.name, so source must end with its separator.
    return ReadItemFacts(job, AT_FDCWD, source, entry);
}

ItemFacts ReadItemFacts(const SieveJob& job, int sourceDir, const std::string& source, const DirEntry& entry,
                        bool readTakenDate)
{
    ItemFacts facts;
    facts.isDirectory = entry.kind == EntryKind::Directory;
    facts.transfer = TransfersItem(job, facts.isDirectory);
    // These returns leave read false and dateSource None; a folder is stat'ed only in date mode.
    if (!facts.transfer || (facts.isDirectory && job.DirectoryMode != DirectoryMode::ByDate))
        return facts;

    const std::string name = sourceDir == AT_FDCWD ? source + entry.name : entry.name;
    // A link's own status, not its target's.
    if (::fstatat(sourceDir, name.c_str(), &facts.status, AT_SYMLINK_NOFOLLOW) != 0) {
        facts.error = errno;
        return facts;
    }
    facts.read = true;
    facts.attributes.kind = EntryKindOfMode(facts.status.st_mode);
    facts.attributes.isDirectory = S_ISDIR(facts.status.st_mode);
    facts.attributes.size = static_cast<std::int64_t>(facts.status.st_size);
    facts.attributes.modified = facts.status.st_mtime;
    facts.attributes.device = static_cast<std::uint64_t>(facts.status.st_dev);
    facts.attributes.inode = static_cast<std::uint64_t>(facts.status.st_ino);
    facts.attributes.modifiedNsec = static_cast<std::int64_t>(facts.status.st_mtim.tv_nsec);
    facts.isDirectory = facts.attributes.isDirectory;
    // Redecided from the real mode, which can differ from the directory entry's kind.
    facts.transfer = TransfersItem(job, facts.isDirectory);
    // Only regular files hold a taken date; a link is sorted as the link, never by its target.
    if (readTakenDate && job.UseDateTaken && job.DirectoryMode == DirectoryMode::ByDate &&
        facts.attributes.kind == EntryKind::File) {
        const TakenReading taken = sourceDir == AT_FDCWD ? ReadTaken(AT_FDCWD, source + entry.name, job.VideoClock)
                                                         : ReadTaken(sourceDir, entry.name, job.VideoClock);
        if (taken.clock) {
            facts.date = taken.clock->ToTm();
            facts.dateSource = DateSource::Taken;
            facts.countedFrom1970 = taken.countedFrom1970;
            return facts;
        }
        // Its modification date is mostly the day it was copied: the undated bin says so.
        if (taken.media && !job.UndatedBin.empty()) {
            facts.dateSource = DateSource::Undated;
            return facts;
        }
    }
    // If localtime_r fails, dateSource stays None and date stays zeroed.
    if (localtime_r(&facts.attributes.modified, &facts.date) != nullptr)
        facts.dateSource = DateSource::Modified;
    return facts;
}

} // namespace karvel
