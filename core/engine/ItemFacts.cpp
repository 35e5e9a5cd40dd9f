#include "core/engine/ItemFacts.h"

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
    facts.dated = localtime_r(&facts.attributes.modified, &facts.modified) != nullptr;
    return facts;
}

} // namespace karvel
