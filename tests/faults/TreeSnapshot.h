#pragma once

// What must come back after an undo: every path under a folder with its kind, bytes, size,
// modification time, link target and mode, and the differences between two such snapshots.

#include <map>
#include <string>

namespace karvel::test {

using Snapshot = std::map<std::string, std::string>;

// A bin's own time changes with every name put in or taken out: folderTimes false leaves the
// folders' times out. Names starting with skipPrefix (when given) are left out, with their trees.
Snapshot TakeSnapshot(const std::string& root, bool folderTimes = true, const std::string& skipPrefix = "");

// One line per path missing, changed or new ("" when alike).
std::string Differences(const Snapshot& before, const Snapshot& after);

} // namespace karvel::test
