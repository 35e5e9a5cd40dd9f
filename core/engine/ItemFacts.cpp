#include "core/engine/ItemFacts.h"

#include "core/engine/TakenDate.h"

namespace karvel {

ItemFacts ReadItemFacts(const SieveJob& job, const std::string& source, const DirEntry& entry)
{
    ItemFacts facts;
    facts.isDirectory = entry.kind == EntryKind::Directory;
    facts.transfer = TransfersItem(job, facts.isDirectory);
    if (!facts.transfer || (facts.isDirectory && job.DirectoryMode != DirectoryMode::ByDate))
        return facts;

    facts.error = ReadAttributes(source + entry.name, facts.attributes);
    if (facts.error != 0)
        return facts;
    facts.isDirectory = facts.attributes.isDirectory;
    facts.transfer = TransfersItem(job, facts.isDirectory);
    // Only regular files hold a taken date; a link is sorted as the link, never by its target.
    if (job.UseDateTaken && job.DirectoryMode == DirectoryMode::ByDate && facts.attributes.kind == EntryKind::File) {
        if (const auto taken = ReadTakenDate(source + entry.name)) {
            facts.date = *taken;
            facts.dateSource = DateSource::Taken;
            return facts;
        }
    }
    if (localtime_r(&facts.attributes.modified, &facts.date) != nullptr)
        facts.dateSource = DateSource::Modified;
    return facts;
}

} // namespace karvel
