#pragma once

// Which bin an item goes to. Naming a bin is kept apart from making it, so that a dry run
// can name every bin of a run without making one.

#include "core/engine/BinCache.h"
#include "core/engine/ItemFacts.h"
#include "core/engine/SieveJob.h"

#include <ctime>
#include <string>
#include <unordered_set>
#include <vector>

namespace karvel {

struct BinChoice
{
    std::string name;  // a directory name directly inside the destination
    bool make = false; // new in this run: the run makes it before the transfer
};

// True when the name stands for exactly one directory directly inside the destination:
// not empty, not "." or "..", no "/". Anything else is never made or written into.
bool IsSafeBinName(const std::string& name);

// The letter and date rules of one run, with its cache.
class BinNamer final
{
public:
    BinNamer(const SieveJob& job, BinCache& cache);

    // Names "#", "A" to "Z" and the catch-all bin, adds them to the cache and returns them in
    // that order. A catch-all equal to "#" or a letter shares that bin; an unsafe one is left
    // out, so that nothing outside the destination is ever made or cleaned up.
    std::vector<std::string> NameLetterBins();

    // The item's bin. Date mode reads date (local time; null when none could be read).
    BinChoice BinForItem(const std::string& itemName, const std::tm* date);
    // The same by what was read of the item: its date, or the undated bin.
    BinChoice BinFor(const std::string& itemName, const ItemFacts& facts);

    // Date-taken mode: the bin of photos and videos without a date taken, when the job has one.
    bool IsUndatedBin(const std::string& name) const { return !m_undatedBin.empty() && name == m_undatedBin; }

    // Letter modes: false when every other first character has a bin of its own.
    bool UsesCatchAll() const { return m_useCatchAll; }

private:
    BinChoice LetterBin(const std::string& itemName);
    BinChoice DateBin(const std::string& itemName, const std::tm* date);

    DirectoryMode m_mode;
    std::string m_catchAllName;
    std::string m_dateMask;
    std::string m_undatedBin; // empty unless the job sorts by date taken into one
    bool m_useCatchAll;       // an empty catch-all name falls back to first-character bins
    BinCache& m_cache;
    std::unordered_set<std::string> m_dateBins;
};

class BinFolders;

// Makes the letter bins in the destination before the items; each failure passes in silence.
// Returns the bins made now (not those that stood there already).
std::vector<std::string> CreateLetterBins(const SieveJob& job, BinCache& cache, BinFolders& bins);

} // namespace karvel
