/*
 * Records every path ScanTree finds under root as one string made of its kind, hash, size,
 * modification time, link target and permission bits, so two snapshots compare with plain string
 * equality. Differences walks both maps and reports paths that are missing, changed or new.
 */
#include "TreeSnapshot.h"

#include "ContentManifest.h"

#include <sys/stat.h>

namespace karvel::test {

Snapshot TakeSnapshot(const std::string& root, bool folderTimes, const std::string& skipPrefix)
{
    Snapshot snapshot;
    for (const auto& [path, node] : ScanTree(root)) {
        // Prefixing both strings with "/" makes skipPrefix match only at the start of a path
        // component. For example, ".karvel" drops "dst/.karvel-replaced/x" but keeps "a.karvel".
        if (!skipPrefix.empty() && ("/" + path).find("/" + skipPrefix) != std::string::npos)
            continue;
        struct stat st;
        ::lstat((root + "/" + path).c_str(), &st);
        const bool timed = folderTimes || node.kind != NodeKind::Directory;
        // st_mode & 07777 keeps the permission, setuid, setgid and sticky bits; the file type is
        // already carried by kind.
        snapshot[path] = std::to_string(static_cast<int>(node.kind)) + " " + std::to_string(node.hash) + " " +
                         std::to_string(node.size) + " " + std::to_string(timed ? node.mtimeNs : 0) + " " +
                         node.linkTarget + " " + std::to_string(st.st_mode & 07777);
    }
    return snapshot;
}

std::string Differences(const Snapshot& before, const Snapshot& after)
{
    std::string text;
    for (const auto& [path, state] : before) {
        const auto now = after.find(path);
        if (now == after.end())
            text += "missing: " + path + "\n";
        else if (now->second != state)
            text += "changed: " + path + " (" + state + " -> " + now->second + ")\n";
    }
    for (const auto& [path, state] : after) {
        if (before.count(path) == 0)
            text += "new: " + path + "\n";
    }
    return text;
}

} // namespace karvel::test
