// karvel-bench-count: the sieve's counting pass alone, as a run makes it before its loop
// (CountSourceItems: every source listed once, its entries counted), so that its time and peak
// memory can be measured apart from any transfer.

#include "core/engine/SieveRun.h"
#include "core/system/MiscFunctions.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fputs("usage: karvel-bench-count SOURCE...\n", stderr);
        return 2;
    }
    std::vector<std::string> sources(argv + 1, argv + argc);
    for (std::string& source : sources)
        karvel::AddBackslash(source);
    std::printf("%d\n", static_cast<int>(karvel::CountSourceItems(sources)));
    return 0;
}
