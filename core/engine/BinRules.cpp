/*
 * Names bins by first letter or by date, and CreateLetterBins opens the fixed letter set through
 * BinFolders. Letter names are recorded in the shared BinCache and date names in the namer's own
 * set. In both cases only a name's first appearance in a run is marked to be made.
 */
#include "core/engine/BinRules.h"

#include "core/engine/BinFolders.h"
#include "core/engine/DateMask.h"
#include "core/engine/Utf8Case.h"
#include "core/system/MiscFunctions.h"

namespace karvel {

bool IsSafeBinName(const std::string& name)
{
    // A std::string can hold an embedded NUL, which would cut the name short in the C path calls
    // that use it.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

BinNamer::BinNamer(const SieveJob& job, BinCache& cache)
    : m_mode(job.DirectoryMode), m_catchAllName(job.CatchAllName), m_dateMask(job.DateMask),
      m_undatedBin(job.DirectoryMode == DirectoryMode::ByDate && job.UseDateTaken ? job.UndatedBin : std::string()),
      m_useCatchAll(job.UseCatchAll && !job.CatchAllName.empty()), m_cache(cache)
{
}

std::vector<std::string> BinNamer::NameLetterBins()
{
    std::vector<std::string> names{"#"};
    for (char letter = 'A'; letter <= 'Z'; ++letter)
        names.emplace_back(1, letter);
    for (const auto& name : names)
        m_cache.Add(name);
    // Add returns false when the catch-all equals "#" or a letter, ignoring case, so that bin is
    // not listed twice.
    if (m_useCatchAll && IsSafeBinName(m_catchAllName) && m_cache.Add(m_catchAllName))
        names.push_back(m_catchAllName);
    return names;
}

BinChoice BinNamer::BinForItem(const std::string& itemName, const std::tm* date)
{
    return m_mode == DirectoryMode::ByDate ? DateBin(itemName, date) : LetterBin(itemName);
}

BinChoice BinNamer::BinFor(const std::string& itemName, const ItemFacts& facts)
{
    // insert reports true only the first time, so only the first undated item asks for the bin to
    // be made.
    if (facts.dateSource == DateSource::Undated && !m_undatedBin.empty())
        return {m_undatedBin, m_dateBins.insert(m_undatedBin).second};
    const bool dated = facts.dateSource == DateSource::Modified || facts.dateSource == DateSource::Taken;
    return BinForItem(itemName, dated ? &facts.date : nullptr);
}

BinChoice BinNamer::LetterBin(const std::string& itemName)
{
    const std::string key = FirstCharacterUpper(itemName);
    if (auto existing = m_cache.Find(key))
        return {*existing, false};
    // A digit goes to "#" with make false, relying on the letter bins having been made first, as
    // CreateLetterBins does.
    if (key.size() == 1 && key[0] >= '0' && key[0] <= '9')
        return {"#", false};
    // The cached spelling is used when there is one, so "misc" finds a catch-all added as "Misc".
    if (m_useCatchAll)
        return {m_cache.Find(m_catchAllName).value_or(m_catchAllName), false};
    // Any other first character gets its own bin: make is true the first time only, and later
    // items find it in the cache.
    m_cache.Add(key);
    return {key, true};
}

BinChoice BinNamer::DateBin(const std::string& itemName, const std::tm* date)
{
    std::string name = date ? FormatDateMask(*date, m_dateMask) : std::string();
    // With no date, or a mask that formats to nothing, the item falls back to its first character.
    if (name.empty())
        name = FirstCharacterUpper(itemName);
    const bool isNew = m_dateBins.insert(name).second;
    return {std::move(name), isNew};
}

std::vector<std::string> CreateLetterBins(const SieveJob& job, BinCache& cache, BinFolders& bins)
{
    BinNamer namer(job, cache);
    std::vector<std::string> made;
    for (const auto& name : namer.NameLetterBins()) {
        // A bin that failed to open, or one that already stood there, reports made false and is
        // left out.
        if (bins.Open(name, true).made)
            made.push_back(name);
    }
    return made;
}

} // namespace karvel
