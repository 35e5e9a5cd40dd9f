#include "core/wizard/RunChecks.h"

#include "core/engine/Transfers.h"
#include "core/engine/journal/RunJournal.h"
#include "core/system/FileServices.h"
#include "core/system/MiscFunctions.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace karvel {
namespace {

// "/a/b/" as "/a/b", so that the name itself is looked at, not what a link there points to.
std::string StripTrailingSlashes(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

} // namespace

CheckResult CheckSourcesGiven(const std::vector<std::string>& sources)
{
    if (sources.empty())
        return MessageId::WarnNoSources;
    return std::nullopt;
}

CheckResult CheckDestinationGiven(const std::string& destination)
{
    if (destination.empty())
        return MessageId::WarnNoDestination;
    return std::nullopt;
}

CheckResult CheckDestinationWritable(const std::string& destination, const std::function<void()>& pumpEvents)
{
    std::string probe = destination;
    if (IsDirectoryWritable(probe, pumpEvents))
        return std::nullopt;
    const int error = errno;
    // Only a full path that is not there at all (a dangling link is there) is offered to be
    // made: a relative one would land wherever the program was started.
    struct stat st;
    if (!destination.empty() && destination[0] == '/' && ::lstat(StripTrailingSlashes(destination).c_str(), &st) != 0 &&
        errno == ENOENT)
        return MessageId::AskMakeDestination;
    errno = error; // why the probe failed, for a front end that names it
    return MessageId::WarnDestinationNotWritable;
}

bool MakeDestination(const std::string& destination)
{
    const std::string path = StripTrailingSlashes(destination);
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        if (::mkdir(path.substr(0, slash).c_str(), 0777) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            return true;
    }
}

CheckResult CheckSourcesPage(const std::vector<std::string>& sources, const std::string& destination,
                             const std::function<void()>& pumpEvents)
{
    if (auto refused = CheckSourcesGiven(sources))
        return refused;
    if (auto refused = CheckDestinationGiven(destination))
        return refused;
    return CheckDestinationWritable(destination, pumpEvents);
}

CheckResult CheckSourceIsDirectory(const std::string& source)
{
    std::string path = source;
    AddBackslash(path); // with the trailing "/", a link to a directory reads as the directory
    Attributes attributes;
    if (ReadAttributes(path, attributes) != 0 || !attributes.isDirectory)
        return MessageId::OnlyDirectoriesSupported;
    return std::nullopt;
}

CheckResult CheckDateMask(DirectoryMode mode, const std::string& mask)
{
    if (mode == DirectoryMode::ByDate && mask.empty())
        return MessageId::AskDefaultDateFormat;
    return std::nullopt;
}

CheckResult CheckNoRootSource(const std::vector<std::string>& sources)
{
    for (const auto& source : sources) {
        if (IsRootDirectory(source))
            return MessageId::WarnRootSource;
    }
    return std::nullopt;
}

CheckResult CheckCatchAllName(DirectoryMode mode, const std::string& catchAllName)
{
    if (mode == DirectoryMode::Smart && catchAllName.empty())
        return MessageId::WarnNoCatchAll;
    return std::nullopt;
}

CheckResult CheckUndatedBinName(bool chosen, const std::string& undatedBinName)
{
    if (chosen && undatedBinName.empty())
        return MessageId::WarnNoUndatedBin;
    return std::nullopt;
}

CheckResult CheckItemsSelected(bool files, bool folders, bool filesInSubDirectories)
{
    if (!files && !folders && !filesInSubDirectories)
        return MessageId::WarnNoItemsToProcess;
    return std::nullopt;
}

CheckResult CheckStart(const SieveJob& job)
{
    if (auto refused = CheckDateMask(job.DirectoryMode, job.DateMask))
        return refused;
    if (auto refused = CheckNoRootSource(job.Sources))
        return refused;
    if (auto refused = CheckCatchAllName(job.DirectoryMode, job.CatchAllName))
        return refused;
    return CheckItemsSelected(job.ProcessFiles, job.ProcessFolders);
}

std::string JournalProblem()
{
    const std::string folder = journal::JournalFolder();
    std::string why;
    const int fd = journal::OpenJournalFolder(folder, true, why);
    if (fd < 0)
        return why.empty() ? ApiErrorText(errno) + " on " + folder : why;
    // A file system without unnamed files says nothing about room or rights: the run tells then.
    const int probe = ::openat(fd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    const int error = errno;
    ::close(fd);
    if (probe >= 0) {
        ::close(probe);
        return {};
    }
    if (error == EOPNOTSUPP || error == EISDIR || error == EINVAL)
        return {};
    return ApiErrorText(error) + " on " + folder;
}

} // namespace karvel
