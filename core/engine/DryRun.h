#pragma once

// A dry run: every item a run would transfer, with the bin it would go to. It makes, copies
// and moves nothing, not even a bin; the bin names come from the same rules as a run's.

#include "core/engine/ItemFacts.h"
#include "core/engine/SieveJob.h"

#include <functional>
#include <string>

namespace karvel {

struct PlannedItem
{
    std::string source; // the source directory, ending with "/"
    std::string name;   // empty when the source itself could not be listed
    std::string bin;
    bool isDirectory = false;
    bool binIsSafe = true;                    // false: the run would refuse the bin and fail the item
    int error = 0;                            // errno of a source that cannot be listed or an unreadable entry
    DateSource dateSource = DateSource::None; // date mode: the date that named the bin
    bool countedFrom1970 = false;             // a movie header's time read from 1970 instead of 1904
    std::string follows = {};                 // the picture whose date and bin a companion took
};

void PlanSieve(const SieveJob& job, const std::function<void(const PlannedItem&)>& visit);

// With taken dates, what named the item's bin, in words for the dry run's line ("date taken",
// "with IMG_1.HEIC: date taken", ...); empty in the other modes.
std::string DateNote(const SieveJob& job, const PlannedItem& item);

} // namespace karvel
