/*
 * Both overloads wrap a path or an already open directory in a DirectoryListing and run the one
 * shared loop below, so they follow the same errno rules.
 */
#include "core/engine/SourceEntries.h"

namespace karvel {

namespace {

int ForEachListed(DirectoryListing& listing, const std::function<bool(const DirEntry&)>& visit)
{
    if (listing.OpenError() != 0)
        return listing.OpenError();
    while (const auto entry = listing.Next()) {
        // A visit that declines ends the loop with 0, and no read error is checked.
        if (!visit(*entry))
            return 0;
    }
    return listing.ReadError();
}

} // namespace

int ForEachSourceEntry(const std::string& source, const std::function<bool(const DirEntry&)>& visit)
{
    DirectoryListing listing(source);
    return ForEachListed(listing, visit);
}

int ForEachSourceEntry(int dir, const std::function<bool(const DirEntry&)>& visit)
{
    DirectoryListing listing(dir);
    return ForEachListed(listing, visit);
}

} // namespace karvel
