#pragma once

// Whether an item in a watched source is a download still under way: browsers and download
// tools write under a name of their own and rename at the end, and some leave an empty file
// under the final name meanwhile. Taking either would break the download.

#include <string_view>
#include <sys/stat.h>

namespace karvel::watch {

// name (one entry directly inside sourceDir, st its lstat) ends in a download tool's working
// suffix (ASCII case aside), or is an empty regular file with name + ".part" beside it.
bool IsUnfinishedDownload(int sourceDir, std::string_view name, const struct stat& st);

} // namespace karvel::watch
