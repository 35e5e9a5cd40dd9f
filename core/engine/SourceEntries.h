#pragma once

// The listing loop of a run and of a dry run: the entries directly inside one source, streamed
// one name at a time, so that memory does not grow with the size of a source.

#include "core/system/FileServices.h"

#include <functional>
#include <string>

namespace karvel {

// Visits every entry of source in the file system's order until visit returns false. Returns
// the errno that cut the listing short (the source could not be opened, or a read failed),
// 0 when it ended or visit stopped it.
int ForEachSourceEntry(const std::string& source, const std::function<bool(const DirEntry&)>& visit);
// The same for the source open as dir.
int ForEachSourceEntry(int dir, const std::function<bool(const DirEntry&)>& visit);

} // namespace karvel
