#include "core/engine/BinFolders.h"

#include "core/engine/BinRules.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

namespace karvel {

namespace {

constexpr mode_t kBinMode = 0777; // as mkdir(1): the umask decides
constexpr std::size_t kLeastOpen = 4;

// O_NOFOLLOW with O_DIRECTORY refuses a link with ENOTDIR, as it does a file: told apart for
// the log, which says which stands there.
bool IsLink(int dir, const std::string& name)
{
    struct stat st;
    return ::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

std::size_t OpenFileLimit()
{
    struct rlimit limit;
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return 1024;
    return static_cast<std::size_t>(limit.rlim_cur);
}

} // namespace

BinFolders::BinFolders(transfer::HeldFolderPtr destination)
    : m_destination(std::move(destination)), m_maxOpen(std::clamp(OpenFileLimit() / 8, kLeastOpen, kMaxOpen))
{
}

BinFolders::Opened BinFolders::Open(const std::string& name, bool make)
{
    if (!m_destination)
        return {nullptr, EBADF, false};
    if (!IsSafeBinName(name))
        return {nullptr, EINVAL, false};
    Bin& bin = m_bins[name];
    if (bin.folder) {
        Used(name, bin);
        return {bin.folder, 0, false};
    }
    return OpenKnown(name, bin, make);
}

BinFolders::Opened BinFolders::OpenKnown(const std::string& name, Bin& bin, bool make)
{
    const int destination = m_destination->fd.fd;
    bool made = false;
    int fd = make ? transfer::OpenOrMakeFolder(destination, name, kBinMode, made)
                  : transfer::OpenFolderAt(destination, name);
    // A bin the run knew, removed since (by the user, say), is made again under its name.
    if (fd < 0 && errno == ENOENT && bin.known)
        fd = transfer::OpenOrMakeFolder(destination, name, kBinMode, made);
    if (fd < 0)
        return {nullptr, IsLink(destination, name) ? ELOOP : errno, false};
    int error = 0;
    transfer::HeldFolderPtr folder = transfer::HoldFolder(fd, error);
    if (!folder)
        return {nullptr, error, false};
    if (bin.known && !made && (folder->device != bin.device || folder->inode != bin.inode))
        return {nullptr, ESTALE, false}; // another folder put in its place
    bin.known = true;
    bin.device = folder->device;
    bin.inode = folder->inode;
    m_names[{bin.device, bin.inode}] = name;
    bin.folder = std::move(folder);
    m_openOrder.push_front(name);
    bin.use = m_openOrder.begin();
    if (++m_open > m_maxOpen)
        CloseLeastUsed();
    return {bin.folder, 0, made};
}

BinFolders::Opened BinFolders::Remake(const transfer::HeldFolderPtr& gone)
{
    const std::string name = NameOf(gone.get());
    if (name.empty())
        return {nullptr, ENOENT, false};
    Bin& bin = m_bins[name];
    // Made again already (for an earlier item that found it gone): that folder.
    if (bin.device != gone->device || bin.inode != gone->inode)
        return Open(name, false);
    struct stat st;
    // Still standing under its name (only a file in it went): nothing to make.
    if (::fstatat(m_destination->fd.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
        return {nullptr, S_ISDIR(st.st_mode) ? EEXIST : ENOTDIR, false};
    if (bin.folder) {
        m_openOrder.erase(bin.use);
        bin.folder.reset();
        --m_open;
    }
    return OpenKnown(name, bin, true);
}

std::string BinFolders::NameOf(const transfer::HeldFolder* folder) const
{
    if (!folder)
        return {};
    const auto named = m_names.find({folder->device, folder->inode});
    return named != m_names.end() ? named->second : std::string();
}

void BinFolders::CloseRemoved()
{
    for (auto it = m_openOrder.begin(); it != m_openOrder.end();) {
        Bin& bin = m_bins[*it];
        if (bin.folder && transfer::FolderRemoved(*bin.folder)) {
            bin.folder.reset();
            --m_open;
            it = m_openOrder.erase(it);
        } else {
            ++it;
        }
    }
}

void BinFolders::Used(const std::string& name, Bin& bin)
{
    if (bin.use != m_openOrder.begin()) {
        m_openOrder.erase(bin.use);
        m_openOrder.push_front(name);
        bin.use = m_openOrder.begin();
    }
}

void BinFolders::CloseLeastUsed()
{
    const std::string name = m_openOrder.back();
    m_openOrder.pop_back();
    m_bins[name].folder.reset(); // what a batch still names keeps its own hold
    --m_open;
}

} // namespace karvel
