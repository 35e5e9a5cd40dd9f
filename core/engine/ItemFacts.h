#pragma once

// What a run needs to know of one entry of a source before it names the entry's bin: whether
// it takes the entry at all, whether it is a folder, and (where needed) its size and date.

#include "core/engine/SieveJob.h"
#include "core/system/FileServices.h"

#include <ctime>
#include <string>
#include <sys/stat.h>

namespace karvel {

// Which date names an item's bin in date mode.
enum class DateSource
{
    None,     // no date could be read: the bin is the first character
    Modified, // the item's last-modified date
    Taken,    // the date inside a photo or video
    Undated,  // a photo or video without one, for the job's undated bin
};

struct ItemFacts
{
    bool transfer = false; // the job takes this kind of item
    bool isDirectory = false;
    int error = 0;         // errno when the attributes could not be read (the item then fails)
    Attributes attributes; // read only when the job needs them (kind Other otherwise)
    bool read = false;     // status holds what was read, for the transfer to use, not read again
    struct stat status
    {
    };
    DateSource dateSource = DateSource::None;
    std::tm date{};               // local time (a taken date: the wall clock where it was taken), when dated
    bool countedFrom1970 = false; // a movie header's time read from 1970 instead of 1904
    std::string follows;          // the picture whose date this companion took
};

// A file's size, or any item's date, costs one read of its attributes; a folder sorted by
// letter, or an item the job leaves where it is, costs none beyond its directory entry. With
// taken dates, a file's date is read from inside it where it holds one.
ItemFacts ReadItemFacts(const SieveJob& job, const std::string& source, const DirEntry& entry);
// The same, the entry named relative to the source's open directory. readTakenDate false: a
// file that will take another's date does not read its own.
ItemFacts ReadItemFacts(const SieveJob& job, int sourceDir, const std::string& source, const DirEntry& entry,
                        bool readTakenDate = true);

} // namespace karvel
