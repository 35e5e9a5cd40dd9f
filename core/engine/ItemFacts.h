#pragma once

// What a run needs to know of one entry of a source before it names the entry's bin: whether
// it takes the entry at all, whether it is a folder, and (where needed) its size and date.

#include "core/engine/SieveJob.h"
#include "core/system/FileServices.h"

#include <ctime>
#include <string>

namespace karvel {

struct ItemFacts
{
    bool transfer = false; // the job takes this kind of item
    bool isDirectory = false;
    int error = 0;         // errno when the attributes could not be read (the item then fails)
    Attributes attributes; // read only when the job needs them (kind Other otherwise)
    bool dated = false;
    std::tm modified{}; // local time, when dated
};

// A file's size, or any item's date, costs one read of its attributes; a folder sorted by
// letter, or an item the job leaves where it is, costs none beyond its directory entry.
ItemFacts ReadItemFacts(const SieveJob& job, const std::string& source, const DirEntry& entry);

} // namespace karvel
