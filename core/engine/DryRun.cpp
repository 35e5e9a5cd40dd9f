#include "core/engine/DryRun.h"

#include "core/engine/BinRules.h"
#include "core/engine/DestinationPlace.h"
#include "core/engine/ItemFacts.h"
#include "core/engine/SourceEntries.h"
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

    const BinCache noneMade; // a dry run makes nothing; in letter modes the cache names the bins
    const BinCache& made = job.DirectoryMode == DirectoryMode::ByDate ? noneMade : cache;
    for (const auto& source : job.Sources) {
        const DestinationPlace place(source, job.Destination);
        const int error = ForEachSourceEntry(source, [&](const DirEntry& entry) {
            const ItemFacts facts = ReadItemFacts(job, source, entry);
            if (facts.error != 0) {
                visit({source, entry.name, {}, facts.isDirectory, false, facts.error});
                return true;
            }
            if (!facts.transfer || (facts.isDirectory && IsBinOrHoldsBins(place, job, namer, made, source, entry.name)))
                return true;
            const BinChoice bin =
                namer.BinForItem(entry.name, facts.dateSource != DateSource::None ? &facts.date : nullptr);
            visit({source, entry.name, bin.name, facts.isDirectory, IsSafeBinName(bin.name), 0,
                   job.DirectoryMode == DirectoryMode::ByDate ? facts.dateSource : DateSource::None});
            return true;
        });
        if (error != 0)
            visit({source, {}, {}, false, false, error});
    }
}

} // namespace karvel
