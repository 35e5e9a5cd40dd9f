// karvel-bench-count: the sieve's counting pass alone, as a run makes it before its loop
// (every source listed once, its entries counted), so that its time and peak memory can be
// measured apart from any transfer.

#include "system/MiscFunctions.h"

#include <cstdint>
#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fputs("usage: karvel-bench-count SOURCE...\n", stderr);
        return 2;
    }
    std::int64_t total = 0;
    for (int i = 1; i < argc; ++i) {
        std::string source = argv[i];
        total += karvel::CountEntries(karvel::AddBackslash(source)).count;
    }
    std::printf("%lld\n", static_cast<long long>(total));
    return 0;
}
