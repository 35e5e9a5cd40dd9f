/*
 * Keeps names in the order they were first added and finds them through an upper-cased key, so a
 * lookup returns the spelling that was added first.
 */
#include "core/engine/BinCache.h"

#include "core/engine/Utf8Case.h"

namespace karvel {

std::optional<std::string> BinCache::Find(const std::string& name) const
{
    const auto found = m_indexByKey.find(UpperCased(name));
    if (found == m_indexByKey.end())
        return std::nullopt;
    return m_names[found->second];
}

bool BinCache::Add(const std::string& name)
{
    // try_emplace leaves an existing key untouched, so a later "a" never replaces "A".
    const auto [it, added] = m_indexByKey.try_emplace(UpperCased(name), m_names.size());
    if (added)
        m_names.push_back(name);
    return added;
}

} // namespace karvel
