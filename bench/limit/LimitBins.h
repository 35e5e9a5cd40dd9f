#pragma once

// The bins of a run, made the way the sieve makes them, held open as directory descriptors so
// that each item costs no path lookup beyond its own name.

#include <array>
#include <string>
#include <unordered_map>
#include <vector>

namespace karvel::bench {

enum class BinRule
{
    Letter, // "#", "A" to "Z" and the catch-all, made before the first item
    Date,   // "yyyy-mm" of the item's modification time, made on first use
};

class LimitBins final
{
public:
    LimitBins(int destinationFd, BinRule rule, std::string catchAllName);
    ~LimitBins();
    LimitBins(const LimitBins&) = delete;
    LimitBins& operator=(const LimitBins&) = delete;

    // The directory descriptor of the item's bin, or -1 when it cannot be had.
    int BinFor(int sourceFd, const char* name);
    // Letter bins still empty at the end are removed, as the sieve's cleanup does.
    void RemoveEmpty();

private:
    int MakeBin(const std::string& name);

    int m_destinationFd;
    BinRule m_rule;
    std::array<int, 27> m_letterFds{}; // "#", then "A" to "Z"
    int m_catchAllFd = -1;
    std::unordered_map<int, int> m_monthFds; // year * 12 + month
    std::vector<std::string> m_madeNames;
    std::vector<int> m_openFds;
};

} // namespace karvel::bench
