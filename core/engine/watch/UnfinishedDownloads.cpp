/*
 * Calls an entry a download still under way by a working suffix, compared after folding only A to
 * Z, or by an empty regular file whose name plus ".part" also exists in the same folder.
 */
#include "core/engine/watch/UnfinishedDownloads.h"

#include <array>
#include <fcntl.h>
#include <string>

namespace karvel::watch {

namespace {

constexpr std::string_view kPlaceholderPartner = ".part";

// Written in lower case; compared ASCII case-insensitively.
constexpr std::array<std::string_view, 7> kWorkingSuffixes{".part", ".crdownload", ".download", ".partial",
                                                           ".!qb",  ".tmp",        "~"};

char AsciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EndsWithIgnoringCase(std::string_view name, std::string_view lowerSuffix)
{
    if (name.size() < lowerSuffix.size())
        return false;
    // The tail is as long as the suffix: for "a.PART" and ".part" it is ".PART", which folds to a
    // match.
    const std::string_view tail = name.substr(name.size() - lowerSuffix.size());
    for (std::size_t i = 0; i < tail.size(); ++i)
        if (AsciiLower(tail[i]) != lowerSuffix[i])
            return false;
    return true;
}

} // namespace

bool IsUnfinishedDownload(int sourceDir, std::string_view name, const struct stat& st)
{
    for (const std::string_view suffix : kWorkingSuffixes)
        if (EndsWithIgnoringCase(name, suffix))
            return true;
    if (!S_ISREG(st.st_mode) || st.st_size != 0)
        return false;
    const std::string partner = std::string(name).append(kPlaceholderPartner);
    struct stat partnerSt;
    // Only fstatat's success is tested, so a partner of any type counts; a symlink partner is not
    // followed.
    return ::fstatat(sourceDir, partner.c_str(), &partnerSt, AT_SYMLINK_NOFOLLOW) == 0;
}

} // namespace karvel::watch
