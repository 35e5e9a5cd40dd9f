/*
 * Gives each test its own directory, made by mkdtemp and removed on destruction. The file helpers
 * throw with the path in the message when they fail. They take full paths, as TempDir's operator/
 * builds them, and mostly use lstat, so links are looked at themselves and not through to their
 * targets.
 */
#include "TempDir.h"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace karvel::test {

TempDir::TempDir(const std::string& base)
{
    std::string root = base;
    if (root.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        // An empty TMPDIR counts as unset.
        root = tmp && *tmp ? tmp : "/tmp";
    }
    std::string pattern = root + "/karvel-test-XXXXXX";
    // mkdtemp fills in the XXXXXX in place, so pattern then holds the name it made.
    if (!mkdtemp(pattern.data()))
        throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
    m_path = pattern + "/";
}

TempDir::~TempDir()
{
    std::error_code ignored;
    // Restore rights a test may have taken away, so that everything can be removed.
    for (auto it = std::filesystem::recursive_directory_iterator(
             m_path, std::filesystem::directory_options::skip_permission_denied, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        // This runs before the iterator enters the directory, so even a mode-000 directory can
        // still be walked. Links are skipped because chmod would change their target.
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            ::chmod(it->path().c_str(), 0755);
    }
    // Errors land in ignored, so the destructor never throws.
    std::filesystem::remove_all(m_path, ignored);
}

void WriteFile(const std::string& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        throw std::runtime_error("cannot write " + path);
    out << content;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void MakeDirectory(const std::string& path)
{
    // EEXIST is accepted for any existing entry, a plain file included.
    if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST)
        throw std::system_error(errno, std::generic_category(), "mkdir " + path);
}

bool Exists(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

bool IsDirectory(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::tm LocalMoment(int year, int month, int day, int hour, int minute, int second)
{
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    // -1 lets mktime decide whether daylight saving applies. Fields out of range are normalised,
    // so day 32 of January becomes February 1.
    local.tm_isdst = -1;
    std::mktime(&local);
    return local;
}

void SetModifiedTime(const std::string& path, int year, int month, int day, int hour, int minute, int second)
{
    std::tm local = LocalMoment(year, month, day, hour, minute, second);
    // mktime runs again, this time for the time_t of the normalised moment.
    const std::time_t when = std::mktime(&local);
    const timespec times[2] = {{when, 0}, {when, 0}};
    // AT_SYMLINK_NOFOLLOW sets a link's own times, not its target's.
    if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
        throw std::system_error(errno, std::generic_category(), "utimensat " + path);
}

std::time_t ModifiedTime(const std::string& path)
{
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0)
        throw std::system_error(errno, std::generic_category(), "lstat " + path);
    return st.st_mtime;
}

std::vector<std::string> ListNames(const std::string& directory)
{
    std::vector<std::string> names;
    // A directory that cannot be opened gives an empty list.
    if (DIR* dir = ::opendir(directory.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        ::closedir(dir);
    }
    // Sorted so the same directory always lists in the same order.
    std::sort(names.begin(), names.end());
    return names;
}

bool OnDifferentFileSystems(const std::string& path, const std::string& other)
{
    struct stat a, b;
    // stat follows links, and a path that is missing gives false.
    return ::stat(path.c_str(), &a) == 0 && ::stat(other.c_str(), &b) == 0 && a.st_dev != b.st_dev;
}

} // namespace karvel::test
