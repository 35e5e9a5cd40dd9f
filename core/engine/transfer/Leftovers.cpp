#include "core/engine/transfer/Leftovers.h"

#include "core/engine/transfer/EntryCopy.h"
#include "core/engine/transfer/SafeNames.h"
#include "core/engine/transfer/TreeWalk.h"
#include "core/engine/transfer/UniqueFd.h"

#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace karvel::transfer {

namespace {

// A leftover of a run that is still going is that run's work in progress.
bool StillAtWork(const std::string& run)
{
    if (run == HiddenNameRun())
        return true;
    if (run.empty() || run[0] != 'p' || run.find_first_not_of("0123456789", 1) != std::string::npos)
        return false;
    const pid_t owner = static_cast<pid_t>(std::stol(run.substr(1)));
    if (::kill(owner, 0) != 0 && errno != EPERM)
        return false;
    // After a restart the number may belong to anyone: only our own programs count.
    std::ifstream comm("/proc/" + std::to_string(owner) + "/comm");
    std::string name;
    return std::getline(comm, name) && name.compare(0, 6, "karvel") == 0;
}

bool IsDot(const char* name)
{
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

std::vector<std::string> Names(int dir, bool foldersOnly)
{
    std::vector<std::string> names;
    const int fd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return names;
    DIR* listing = ::fdopendir(fd);
    if (!listing) {
        ::close(fd);
        return names;
    }
    while (const dirent* entry = ::readdir(listing)) {
        if (IsDot(entry->d_name))
            continue;
        if (foldersOnly ? (entry->d_type == DT_DIR || entry->d_type == DT_UNKNOWN)
                        : HiddenNameRunOf(entry->d_name).has_value())
            names.push_back(entry->d_name);
    }
    ::closedir(listing);
    return names;
}

} // namespace

void RemoveLeftoversIn(int dir)
{
    for (const std::string& name : Names(dir, false))
        if (!StillAtWork(*HiddenNameRunOf(name)))
            RemoveTree(dir, name);
}

void RemoveLeftoversInBins(const std::string& destination)
{
    const UniqueFd top{::open(destination.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (!top.Ok())
        return;
    for (const std::string& name : Names(top.fd, true)) {
        const UniqueFd bin{::openat(top.fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
        if (bin.Ok())
            RemoveLeftoversIn(bin.fd);
    }
}

} // namespace karvel::transfer
