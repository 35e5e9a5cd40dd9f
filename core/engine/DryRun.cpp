#include "core/engine/DryRun.h"

#include "core/engine/BinRules.h"
#include "core/engine/ItemFacts.h"
#include "core/system/FileServices.h"
#include "core/system/MiscFunctions.h"

namespace karvel {

void PlanSieve(const SieveJob& original, const std::function<void(const PlannedItem&)>& visit)
{
    SieveJob job = original;
    AddBackslash(job.Destination);
    for (auto& source : job.Sources)
        AddBackslash(source);
    BinCache cache;
    BinNamer namer(job, cache);
    // The letter bins go into the cache as in a run, so that first-character bins come out alike.
    if (job.DirectoryMode != DirectoryMode::ByDate)
        namer.NameLetterBins();

    for (const auto& source : job.Sources) {
        DirectoryListing listing(source);
        if (listing.OpenError() != 0) {
            visit({source, {}, {}, false, false, listing.OpenError()});
            continue;
        }
        while (const auto entry = listing.Next()) {
            if (entry->name == "." || entry->name == "..")
                continue;
            const ItemFacts facts = ReadItemFacts(job, source, *entry);
            if (facts.error != 0) {
                visit({source, entry->name, {}, facts.isDirectory, false, facts.error});
                continue;
            }
            if (!facts.transfer)
                continue;
            const BinChoice bin =
                namer.BinFor(entry->name, facts.dateSource != DateSource::None ? &facts.date : nullptr);
            visit({source, entry->name, bin.name, facts.isDirectory, IsSafeBinName(bin.name), 0,
                   job.DirectoryMode == DirectoryMode::ByDate ? facts.dateSource : DateSource::None});
        }
        if (listing.ReadError() != 0)
            visit({source, {}, {}, false, false, listing.ReadError()});
    }
}

} // namespace karvel
