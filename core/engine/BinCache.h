#pragma once

// The bins that exist for a run, in the order they were added, without duplicates. Names
// compare without regard to letter case: a destination may fold case, and "a" and "A" must
// never be two bins of one run.

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace karvel {

class BinCache final
{
public:
    // The name as it was added, when the cache holds one equal to name ignoring case.
    std::optional<std::string> Find(const std::string& name) const;
    bool Contains(const std::string& name) const { return Find(name).has_value(); }
    // Adds the name unless one equal to it ignoring case is there; true when added.
    bool Add(const std::string& name);

    const std::vector<std::string>& Names() const { return m_names; }

private:
    std::vector<std::string> m_names;
    std::unordered_map<std::string, std::size_t> m_indexByKey; // upper-cased name -> index
};

} // namespace karvel
