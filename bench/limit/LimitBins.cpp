/*
 * Makes a run's bin directories under the destination and gives each item the directory descriptor
 * of its bin, so a transfer needs only the item's own name. The letter rule makes all 28 bins in
 * the constructor; the date rule makes a "yyyy-mm" bin the first time a month is seen and keeps
 * its descriptor in a map. Every descriptor opened is closed by the destructor, and RemoveEmpty
 * deletes the letter bins that stayed empty.
 */
#include "LimitBins.h"

#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace karvel::bench {

LimitBins::LimitBins(int destinationFd, BinRule rule, std::string catchAllName)
    : m_destinationFd(destinationFd), m_rule(rule)
{
    // Date bins are not made here; BinFor makes each one when its first item arrives.
    if (m_rule != BinRule::Letter) {
        return;
    }
    m_letterFds[0] = MakeBin("#");
    for (int i = 0; i < 26; ++i) {
        m_letterFds[i + 1] = MakeBin(std::string(1, static_cast<char>('A' + i)));
    }
    m_catchAllFd = MakeBin(catchAllName);
}

LimitBins::~LimitBins()
{
    // Only descriptors MakeBin actually opened are listed here, so a -1 left in a bin slot is
    // never closed.
    for (int fd : m_openFds) {
        close(fd);
    }
}

int LimitBins::MakeBin(const std::string& name)
{
    // A failure here shows up as the openat below failing; then -1 is returned and nothing is
    // recorded.
    mkdirat(m_destinationFd, name.c_str(), 0777); // an existing bin is used as it stands
    const int fd = openat(m_destinationFd, name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        m_madeNames.push_back(name);
        m_openFds.push_back(fd);
    }
    return fd;
}

int LimitBins::BinFor(int sourceFd, const char* name)
{
    // Only the first byte decides: "q0000042.dat" gives 'q' - 'a' + 1 = 17, the "Q" bin, and "("
    // goes to the catch-all.
    if (m_rule == BinRule::Letter) {
        const unsigned char first = static_cast<unsigned char>(name[0]);
        if ((first >= '0' && first <= '9') || first == '#') {
            return m_letterFds[0];
        }
        if (first >= 'a' && first <= 'z') {
            return m_letterFds[first - 'a' + 1];
        }
        if (first >= 'A' && first <= 'Z') {
            return m_letterFds[first - 'A' + 1];
        }
        return m_catchAllFd;
    }
    struct stat st = {};
    // AT_SYMLINK_NOFOLLOW: a symbolic link is binned by its own modification time, not its
    // target's.
    if (fstatat(sourceFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return -1;
    }
    std::tm local{};
    localtime_r(&st.st_mtim.tv_sec, &local);
    // tm_year counts from 1900, so March 2022 gives 122 * 12 + 2 = 1466, one key per calendar
    // month.
    const int key = local.tm_year * 12 + local.tm_mon;
    if (const auto found = m_monthFds.find(key); found != m_monthFds.end()) {
        return found->second;
    }
    char binName[32];
    std::snprintf(binName, sizeof binName, "%04d-%02d", local.tm_year + 1900, local.tm_mon + 1);
    const int fd = MakeBin(binName);
    // A failed MakeBin is cached as -1 as well, so later items of that month get -1 without
    // another attempt.
    m_monthFds.emplace(key, fd);
    return fd;
}

void LimitBins::RemoveEmpty()
{
    // Date bins are made only for items that arrive, so none is removed.
    if (m_rule != BinRule::Letter) {
        return;
    }
    for (const std::string& name : m_madeNames) {
        unlinkat(m_destinationFd, name.c_str(), AT_REMOVEDIR); // fails, as it should, unless empty
    }
}

} // namespace karvel::bench
