#pragma once

// A real temporary directory for one test, removed with everything in it afterwards.

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace karvel::test {

class TempDir final
{
public:
    // base: the directory to make it in ("" for $TMPDIR or /tmp; "/dev/shm" for another file system)
    explicit TempDir(const std::string& base = "");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The directory's path with a trailing "/".
    const std::string& Path() const { return m_path; }
    // Path() + relative.
    std::string operator/(const std::string& relative) const { return m_path + relative; }

private:
    std::string m_path;
};

// Writes a file (making no parent directories) with the given bytes.
void WriteFile(const std::string& path, const std::string& content);
std::string ReadFile(const std::string& path);
void MakeDirectory(const std::string& path);
bool Exists(const std::string& path); // lstat: a dangling link exists
bool IsDirectory(const std::string& path);
// A local date and time, normalised by mktime (weekday and daylight saving filled in).
std::tm LocalMoment(int year, int month, int day, int hour = 12, int minute = 0, int second = 0);
// Sets the modification (and access) time of a path, not following links.
void SetModifiedTime(const std::string& path, int year, int month, int day, int hour = 12, int minute = 0,
                     int second = 0);
std::time_t ModifiedTime(const std::string& path);
// The names directly inside a directory, sorted.
std::vector<std::string> ListNames(const std::string& directory);
// True when path lies on a different file system from other.
bool OnDifferentFileSystems(const std::string& path, const std::string& other);

} // namespace karvel::test
