// karvel-bench-exiv2: the taken date of each file by libexiv2 and by Karvel's own readers, with
// the time each needs per file; kept to show why the core reads dates without the library.
//   karvel-bench-exiv2 [--time] FILE...
// Without --time: one line per file, what each found. With --time: both over all files, each
// three times in turns, and the fastest pass of each.

#include "core/engine/TakenDate.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exiv2/exiv2.hpp>
#include <string>
#include <vector>

namespace {

// DateTimeOriginal, else DateTimeDigitized, as the library reads them; "throws" when it throws.
std::string LibraryDate(const char* path)
{
    try {
        auto image = Exiv2::ImageFactory::open(path);
        image->readMetadata();
        const Exiv2::ExifData& exif = image->exifData();
        for (const char* key : {"Exif.Photo.DateTimeOriginal", "Exif.Photo.DateTimeDigitized"}) {
            const auto found = exif.findKey(Exiv2::ExifKey(key));
            if (found != exif.end())
                return found->toString();
        }
        return "none";
    } catch (const std::exception& error) {
        return std::string("throws: ") + error.what();
    }
}

std::string OurDate(const char* path)
{
    const auto taken = karvel::ReadTakenDate(path);
    if (!taken)
        return "none";
    char text[32];
    std::strftime(text, sizeof text, "%Y:%m:%d %H:%M:%S", &*taken);
    return text;
}

template <typename Read> double MicrosecondsPerFile(const std::vector<const char*>& files, Read read, int& found)
{
    const auto start = std::chrono::steady_clock::now();
    found = 0;
    for (const char* file : files)
        found += read(file) != "none";
    const std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - start;
    return spent.count() / static_cast<double>(files.size());
}

} // namespace

int main(int argc, char** argv)
{
#ifdef EXV_ENABLE_BMFF
    Exiv2::enableBMFF(true);
#endif
    const bool timing = argc > 1 && std::string(argv[1]) == "--time";
    const std::vector<const char*> files(argv + (timing ? 2 : 1), argv + argc);
    if (files.empty()) {
        std::fputs("usage: karvel-bench-exiv2 [--time] FILE...\n", stderr);
        return 2;
    }
    if (!timing) {
        for (const char* file : files)
            std::printf("%s: libexiv2 %s; ours %s\n", file, LibraryDate(file).c_str(), OurDate(file).c_str());
        return 0;
    }
    double library = 1e300, ours = 1e300;
    int libraryFound = 0, ourFound = 0;
    for (int pass = 0; pass < 3; ++pass) {
        library = std::min(library, MicrosecondsPerFile(files, LibraryDate, libraryFound));
        ours = std::min(ours, MicrosecondsPerFile(files, OurDate, ourFound));
    }
    std::printf("%zu files: libexiv2 %.1f us per file (%d dated), ours %.1f us per file (%d dated), %.1f times\n",
                files.size(), library, libraryFound, ours, ourFound, library / ours);
    return 0;
}
