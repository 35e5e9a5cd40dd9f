#pragma once

// Small stateless path and directory helpers shared by the engine and the wizard.

#include <cstdint>
#include <functional>
#include <limits>
#include <string>

namespace karvel {

// Removes an empty directory; every failure is ignored.
void RemoveDir(const std::string& path);
// Removes * ? : / \ < > | and the double quote, then trims blanks at both ends. In and out.
std::string StripInvalidNameChars(std::string& text);
// Appends "/" unless the path already ends with one; empty text becomes "/". In and out.
// The name is the program's own from its design, where the separator was a backslash.
std::string AddBackslash(std::string& path);
// Makes one directory (its parent must exist). False on any failure, an existing one included.
bool MakeDir(const std::string& path);
// Writes and removes a probe file of a unique name that did not exist, so no file of the
// user's is ever touched. pumpEvents runs once between writing and removing. The argument
// keeps its trailing "/". False on any failure.
bool IsDirectoryWritable(std::string& path, const std::function<void()>& pumpEvents = {});

struct EntryCount
{
    std::int32_t count = 0;
    int error = 0; // errno when the directory exists but cannot be listed
};
// Entries directly inside (not "." or "..", not hidden), as the run lists them; a missing
// directory counts 0 without error. Counting ends at stopAt: 1 tells whether there is any.
EntryCount CountEntries(const std::string& directory, std::int32_t stopAt = std::numeric_limits<std::int32_t>::max());
// The same for the folder open as dir.
EntryCount CountEntries(int dir, std::int32_t stopAt = std::numeric_limits<std::int32_t>::max());

// Always true: the name is the program's own from its design, where it chose the enhanced
// single-file move. On Linux that move is the only one, so the run always uses it.
bool IsWindowsNT();

// The file-system root or a mount point (the root of a drive on this platform).
bool IsRootDirectory(const std::string& path);

// The user's home: $HOME when it names a folder that exists, else the password database's
// home when that exists; "" when neither does. A home that is not there is never made.
std::string HomeFolder();

} // namespace karvel
