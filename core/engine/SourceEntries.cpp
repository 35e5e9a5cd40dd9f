#include "core/engine/SourceEntries.h"

namespace karvel {

int ForEachSourceEntry(const std::string& source, const std::function<bool(const DirEntry&)>& visit)
{
    DirectoryListing listing(source);
    if (listing.OpenError() != 0)
        return listing.OpenError();
    while (const auto entry = listing.Next()) {
        if (!visit(*entry))
            return 0;
    }
    return listing.ReadError();
}

} // namespace karvel
