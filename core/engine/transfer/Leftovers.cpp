#include "core/engine/transfer/Leftovers.h"

#include "core/engine/journal/RunJournal.h"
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

// A run without a journal ("p<pid>") is going while its process lives.
bool ProcessAtWork(const std::string& run)
{
    const pid_t owner = static_cast<pid_t>(std::stol(run.substr(1)));
    if (::kill(owner, 0) != 0 && errno != EPERM)
        return false;
    // After a restart the number may belong to anyone: only our own programs count.
    std::ifstream comm("/proc/" + std::to_string(owner) + "/comm");
    std::string name;
    return std::getline(comm, name) && name.compare(0, 6, "karvel") == 0;
}

bool IsProcessRun(const std::string& run)
{
    return run.size() > 1 && run[0] == 'p' && run.find_first_not_of("0123456789", 1) == std::string::npos;
}

// A leftover this user's run made and that run is over, never another user's entry that only
// looks like one. Root's staged copies already have their source's owner: a run of root's own
// journal vouches for them. (A link is one too, a staged copy of a link: it goes as itself,
// never followed.)
bool OursToRemove(int dir, const std::string& name, const std::string& overRun)
{
    const std::string run = *HiddenNameRunOf(name);
    struct stat st;
    if (run == HiddenNameRun() || ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    const bool own = st.st_uid == ::geteuid() || !KeepsOwners(dir);
    if (IsProcessRun(run))
        return own && !ProcessAtWork(run);
    const journal::RunStanding journal = journal::LookUpRun(journal::JournalFolder(), run);
    return (run == overRun || !journal.going) && (own || (::geteuid() == 0 && journal.ours));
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

void RemoveLeftoversIn(int dir, const std::string& overRun)
{
    for (const std::string& name : Names(dir, false))
        if (OursToRemove(dir, name, overRun))
            RemoveTree(dir, name);
}

void RemoveLeftoversInBins(int destination, const std::string& overRun)
{
    for (const std::string& name : Names(destination, true)) {
        const UniqueFd bin{OpenFolderAt(destination, name)};
        if (bin.Ok())
            RemoveLeftoversIn(bin.fd, overRun);
    }
}

void RemoveLeftoversInBins(const std::string& destination)
{
    const UniqueFd top{OpenGivenFolder(destination)};
    if (top.Ok())
        RemoveLeftoversInBins(top.fd);
}

} // namespace karvel::transfer
