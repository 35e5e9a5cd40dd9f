#include "core/engine/undo/TreeCompare.h"

#include "core/engine/transfer/EntryCopy.h"
#include "core/engine/transfer/SameEntry.h"

#include <cerrno>
#include <dirent.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace karvel::undo {
namespace {

bool Names(const std::string& folder, std::set<std::string>& names)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return false;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.insert(name);
    }
    ::closedir(dir);
    return true;
}

} // namespace

bool SameTrees(const std::string& source, const std::string& copy)
{
    struct stat a, b;
    if (::lstat(source.c_str(), &a) != 0 || ::lstat(copy.c_str(), &b) != 0)
        return false;
    if (!S_ISDIR(a.st_mode) || !S_ISDIR(b.st_mode))
        return !S_ISDIR(a.st_mode) && !S_ISDIR(b.st_mode) &&
               transfer::HoldsSameEntry(transfer::Place::OfPath(source), transfer::Place::OfPath(copy));
    std::set<std::string> sourceNames, copyNames;
    if (!Names(source, sourceNames) || !Names(copy, copyNames) || sourceNames != copyNames)
        return false;
    for (const auto& name : copyNames) {
        if (!SameTrees(source + "/" + name, copy + "/" + name))
            return false;
    }
    return true;
}

int RemoveTree(const std::string& path)
{
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0)
        return errno == ENOENT ? 0 : errno;
    if (!S_ISDIR(st.st_mode))
        return ::unlink(path.c_str()) == 0 ? 0 : errno;
    std::set<std::string> names;
    if (!Names(path, names))
        return errno;
    for (const auto& name : names) {
        if (const int removed = RemoveTree(path + "/" + name))
            return removed;
    }
    return ::rmdir(path.c_str()) == 0 ? 0 : errno;
}

} // namespace karvel::undo
