#pragma once

// Chains of folders "d/d/d/..." far deeper than any path may name, made, measured and removed
// one descriptor at a time.

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace karvel::test {

// A chain levels deep at top, with a file at the bottom (or without).
void MakeChain(const std::string& top, int levels, bool bottomFile = true);

// How many levels the chain at top has, and whether its bottom file is there.
int ChainLevels(const std::string& top, bool& bottom);

// Removes a chain made by MakeChain (or a copy of a part of one) with one descriptor at a
// time: std::filesystem would hold one per level, and rm takes minutes at this depth.
void RemoveChain(const std::string& top);

// Removes the chains at tops when the test ends, however it ends.
struct ChainsRemoved
{
    std::vector<std::string> tops;
    ~ChainsRemoved()
    {
        for (const auto& top : tops)
            RemoveChain(top);
    }
};

} // namespace karvel::test
