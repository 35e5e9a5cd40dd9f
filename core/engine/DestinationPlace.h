#pragma once

// Where the destination stands as seen from one source: apart from it, the source itself
// (sorting a folder in place), or inside one of its entries (Downloads/Sorted).

#include "core/engine/BinCache.h"
#include "core/engine/BinRules.h"
#include "core/engine/SieveJob.h"

#include <string>
#include <sys/types.h>

namespace karvel {

class DestinationPlace final
{
public:
    // Both paths as the run has them; links and mounts are resolved.
    DestinationPlace(const std::string& source, const std::string& destination);
    // The same for the two folders held open.
    DestinationPlace(int source, int destination);

    bool IsSource() const { return m_isSource; }
    // True when the entry name directly inside the source is, or holds, the destination.
    bool HoldsDestination(const std::string& source, const std::string& name) const;
    bool HoldsDestination(int source, const std::string& name) const;

private:
    bool m_isSource = false;
    bool m_inside = false;
    dev_t m_holderDevice = 0; // the source's entry that holds the destination, when inside
    ino_t m_holderInode = 0;
};

// Sorting a folder into bins inside itself: a bin is never an item, whether the run made it
// (in made) or the job's rule names it (a bin of an earlier run: a letter bin or the
// catch-all; in date mode a name the mask could give for some date); nor is the folder that
// holds the destination when that lies deeper inside the source.
bool IsBinOrHoldsBins(const DestinationPlace& place, const SieveJob& job, const BinNamer& namer, const BinCache& made,
                      const std::string& source, const std::string& folderName);
// The same for a source held open.
bool IsBinOrHoldsBins(const DestinationPlace& place, const SieveJob& job, const BinNamer& namer, const BinCache& made,
                      int source, const std::string& folderName);

} // namespace karvel
