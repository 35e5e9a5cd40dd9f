// Arbitrary bytes as a photo or video: the taken-date readers must never crash, hang, read
// outside what they were given or return a date outside the years they promise.

#include "core/engine/MetadataBytes.h"
#include "core/engine/TakenDate.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

using namespace karvel;

namespace {

[[noreturn]] void Broken(const char* what)
{
    std::fprintf(stderr, "broken promise: %s\n", what);
    std::abort();
}

void CheckDate(const WallClock& date)
{
    if (date.year < kFirstTakenYear || date.year > kLastTakenYear || date.month < 1 || date.month > 12 ||
        date.day < 1 || date.day > 31 || date.hour < 0 || date.hour > 23 || date.minute < 0 || date.minute > 59 ||
        date.second < 0 || date.second > 60)
        Broken("a date outside the promised range");
}

const std::string& ScratchFile()
{
    static const std::string path = "/dev/shm/karvel-fuzz-taken-" + std::to_string(::getpid());
    static const bool cleanup = std::atexit([] { std::remove(path.c_str()); }) == 0;
    (void)cleanup;
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // From memory: any read outside the buffer is caught by AddressSanitizer.
    MemoryBytes bytes(data, size);
    const auto fromMemory = ReadTakenWallClock(bytes);
    if (fromMemory)
        CheckDate(*fromMemory);

    // From a file, through the block and the budget a run uses: the same answer, unless the
    // budget cut the reading short.
    {
        std::ofstream out(ScratchFile(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    MetadataFile file(ScratchFile());
    const auto fromFile = ReadTakenWallClock(file);
    if (file.BudgetSpent()) {
        if (fromFile)
            CheckDate(*fromFile);
    } else if (fromFile.has_value() != fromMemory.has_value() ||
               (fromFile && (fromFile->year != fromMemory->year || fromFile->month != fromMemory->month ||
                             fromFile->day != fromMemory->day || fromFile->hour != fromMemory->hour ||
                             fromFile->minute != fromMemory->minute || fromFile->second != fromMemory->second)))
        Broken("a file reads differently from the same bytes in memory");
    ReadTakenDate(ScratchFile());
    return 0;
}
