/*
 * Walks each source as a run would: entries come in companion order, facts are read per item, and
 * bins are named by the same BinNamer. Instead of transferring anything, it hands visit one
 * PlannedItem for each item or error. DateNote turns a planned item's date source into the words
 * of a dry-run line.
 */
#include "core/engine/DryRun.h"

#include "core/engine/BinRules.h"
#include "core/engine/Companions.h"
#include "core/engine/DestinationPlace.h"
#include "core/engine/ItemFacts.h"
#include "core/engine/RunLog.h"
#include "core/engine/SourceEntries.h"
#include "core/engine/transfer/SafeNames.h"
#include "core/system/MiscFunctions.h"

#include <cerrno>

namespace karvel {

void PlanSieve(const SieveJob& original, const std::function<void(const PlannedItem&)>& visit)
{
    // A copy, so trailing separators can be added without changing the caller's job.
    SieveJob job = original;
    AddBackslash(job.Destination);
    for (auto& source : job.Sources)
        AddBackslash(source);
    BinCache cache;
    BinNamer namer(job, cache);
    // The letter bins go into the cache as in a run, so that first-character bins come out alike.
    if (job.DirectoryMode != DirectoryMode::ByDate)
        namer.NameLetterBins();

    // In date mode, only names the mask could give or the undated bin count as bins, since nothing
    // was made; in letter modes, the cache holds the letter bins named above.
    const BinCache noneMade; // a dry run makes nothing; in letter modes the cache names the bins
    const BinCache& made = job.DirectoryMode == DirectoryMode::ByDate ? noneMade : cache;
    const transfer::UniqueFd destination{transfer::OpenGivenFolder(job.Destination, O_PATH)};
    for (const auto& source : job.Sources) {
        // Opened once as given; its entries are read relative to it, never by path.
        const transfer::UniqueFd folder{transfer::OpenGivenFolder(source)};
        if (!folder.Ok()) {
            // A source that cannot be opened gives one item with an empty name and its errno.
            visit({source, {}, {}, false, false, errno});
            continue;
        }
        // If the destination could not be opened, each source falls back to the path-based place.
        const DestinationPlace place =
            destination.Ok() ? DestinationPlace(folder.fd, destination.fd) : DestinationPlace(source, job.Destination);
        Companions companions = Companions::ForSource(job, folder.fd);
        const int error = ForEachInPictureOrder(folder.fd, companions, [&](const DirEntry& entry) {
            const ItemFacts facts = ReadGroupedFacts(job, folder.fd, source, entry, companions);
            // An unreadable entry is reported, and the listing goes on.
            if (facts.error != 0) {
                visit({source, entry.name, {}, facts.isDirectory, false, facts.error});
                return true;
            }
            // Items not to be transferred, and folders that are bins or hold the destination,
            // produce no line at all.
            if (!facts.transfer ||
                (facts.isDirectory && IsBinOrHoldsBins(place, job, namer, made, folder.fd, entry.name)))
                return true;
            const BinChoice bin = namer.BinFor(entry.name, facts);
            // The date source is reported only in date mode; outside it, the item gets
            // DateSource::None.
            visit({source, entry.name, bin.name, facts.isDirectory, IsSafeBinName(bin.name), 0,
                   job.DirectoryMode == DirectoryMode::ByDate ? facts.dateSource : DateSource::None,
                   facts.countedFrom1970, facts.follows});
            return true;
        });
        // A listing that stopped early is reported once for the source, after the items already
        // visited.
        if (error != 0)
            visit({source, {}, {}, false, false, error});
    }
}

std::string DateNote(const SieveJob& job, const PlannedItem& item)
{
    // Empty unless dates taken are used in date mode.
    if (!job.UseDateTaken || job.DirectoryMode != DirectoryMode::ByDate)
        return {};
    std::string note;
    switch (item.dateSource) {
    case DateSource::Taken:
        note = item.countedFrom1970 ? "date taken, movie header counted from 1970" : "date taken";
        break;
    case DateSource::Modified:
        note = "date modified";
        break;
    case DateSource::Undated:
        note = "no date taken";
        break;
    case DateSource::None:
        note = "no date";
        break;
    }
    // A companion's note is prefixed with its escaped lead: "with IMG_1.HEIC: date taken".
    return item.follows.empty() ? note : "with " + EscapeForLog(item.follows) + ": " + note;
}

} // namespace karvel
