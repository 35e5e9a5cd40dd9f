/*
 * Reads, edits and atomically rewrites INI text that is kept as its raw lines. IniDocument stores
 * each line unparsed, and Get, Keys and Set each rescan from the top with Parse, tracking whether
 * the current section header matches. Save writes a uniquely named temporary file beside the
 * target, flushes and closes it, renames it over the target and then flushes the directory.
 * IniWriteBatch loads once with TryLoad, applies every Write to that one document and saves it on
 * Commit.
 */
#include "core/settings/IniFile.h"

#include "core/system/TestPause.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace karvel {
namespace {

// Only spaces and tabs are trimmed, and an all-blank line gives "".
std::string Trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Case folding covers ASCII letters only; every other byte must match exactly.
bool SameName(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

// One line taken apart: a section header, an entry, or anything else (blank, comment).
struct ParsedLine
{
    enum Kind
    {
        Other,
        Section,
        Entry
    } kind = Other;
    std::string name;  // the section's name, or the entry's key
    std::string value; // the entry's value, exactly as it stands after "="
};

std::string StripCr(std::string line)
{
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

// A line whose first non-blank is "[" is a section even without "]", so "[Options" names
// "Options". For entries the key is trimmed but the value keeps its blanks, so "a = b" gives " b".
ParsedLine Parse(const std::string& rawLine)
{
    const std::string line = StripCr(rawLine);
    ParsedLine parsed;
    const std::string trimmed = Trimmed(line);
    if (!trimmed.empty() && trimmed.front() == '[') {
        const auto close = trimmed.find(']');
        parsed.kind = ParsedLine::Section;
        parsed.name = Trimmed(trimmed.substr(1, close == std::string::npos ? std::string::npos : close - 1));
        return parsed;
    }
    const auto equals = line.find('=');
    if (equals != std::string::npos) {
        parsed.kind = ParsedLine::Entry;
        parsed.name = Trimmed(line.substr(0, equals));
        parsed.value = line.substr(equals + 1);
    }
    return parsed;
}

// Creates missing ancestors top down by recursing before mkdir, each with mode 0700. EEXIST counts
// as success, and an existing non-directory fails with ENOTDIR.
bool MakeParentDirectories(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos || slash == 0) {
        return true;
    }
    const std::string parent = path.substr(0, slash);
    struct stat info
    {
    };
    if (::stat(parent.c_str(), &info) == 0) {
        errno = S_ISDIR(info.st_mode) ? errno : ENOTDIR; // the caller tells why
        return S_ISDIR(info.st_mode);
    }
    if (!MakeParentDirectories(parent)) {
        return false;
    }
    return ::mkdir(parent.c_str(), 0700) == 0 || errno == EEXIST;
}

bool WriteAll(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        // A short write continues from where it stopped and EINTR is retried; any other error
        // fails the whole write.
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Flushing the directory makes the rename itself durable, and failures are ignored. A path "x"
// syncs "." and a path "/x" syncs "/".
void SyncDirectory(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    const std::string directory = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

IniDocument IniDocument::FromText(const std::string& text)
{
    IniDocument document;
    std::size_t start = 0;
    // Text ending in "\n" yields no empty last line: "a\nb\n" gives ["a","b"], which Text turns
    // back into the same text.
    while (start < text.size()) {
        const auto end = text.find('\n', start);
        if (end == std::string::npos) {
            document.m_lines.push_back(text.substr(start));
            break;
        }
        document.m_lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    // Only the first line decides the line end that Set uses for the lines it adds.
    document.m_crlf =
        !document.m_lines.empty() && !document.m_lines.front().empty() && document.m_lines.front().back() == '\r';
    return document;
}

std::optional<IniDocument> IniDocument::TryLoad(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // A missing file, or a path through a non-directory, gives an empty document. Any other
        // open or read failure gives nullopt, so callers cannot mistake it for an empty file.
        return errno == ENOENT || errno == ENOTDIR ? std::optional<IniDocument>(IniDocument{}) : std::nullopt;
    }
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            ::close(fd);
            return n == 0 ? std::optional<IniDocument>(FromText(text)) : std::nullopt;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

IniDocument IniDocument::Load(const std::string& path)
{
    return TryLoad(path).value_or(IniDocument{});
}

std::optional<std::string> IniDocument::Get(const std::string& section, const std::string& key) const
{
    bool inSection = false;
    for (const auto& line : m_lines) {
        const ParsedLine parsed = Parse(line);
        if (parsed.kind == ParsedLine::Section) {
            inSection = SameName(parsed.name, section);
        } else if (inSection && parsed.kind == ParsedLine::Entry && SameName(parsed.name, key)) {
            // The first matching entry wins, even when the section header repeats later.
            return parsed.value.substr(0, kIniValueLimit);
        }
    }
    return std::nullopt;
}

std::vector<std::string> IniDocument::Keys(const std::string& section) const
{
    std::vector<std::string> keys;
    bool inSection = false;
    for (const auto& line : m_lines) {
        const ParsedLine parsed = Parse(line);
        if (parsed.kind == ParsedLine::Section) {
            inSection = SameName(parsed.name, section);
        } else if (inSection && parsed.kind == ParsedLine::Entry) {
            // Entries from every block of the section are listed, duplicates included.
            keys.push_back(parsed.name);
        }
    }
    return keys;
}

void IniDocument::Set(const std::string& section, const std::string& key, const std::string& value)
{
    // A line break would end the entry early and let the rest of the value stand as lines of its
    // own (new keys, new sections): such a value is not written and the file keeps the old one.
    if (value.find_first_of("\r\n") != std::string::npos) {
        return;
    }
    const std::string lineEnd = m_crlf ? "\r" : "";
    bool inSection = false;
    int sectionsSeen = 0;
    std::optional<std::size_t> insertAt; // after the last entry of the section's first block
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        const ParsedLine parsed = Parse(m_lines[i]);
        if (parsed.kind == ParsedLine::Section) {
            inSection = SameName(parsed.name, section);
            // Only the section's first header sets the insertion point, so a new key never lands
            // in a later repeat of the section.
            if (inSection && ++sectionsSeen == 1) {
                insertAt = i + 1;
            }
        } else if (inSection && parsed.kind == ParsedLine::Entry) {
            if (SameName(parsed.name, key)) {
                const bool hadCr = !m_lines[i].empty() && m_lines[i].back() == '\r';
                // The file's spelling of the key and its "\r" are kept, but blanks around "=" are
                // not: "a = b" becomes "a=new".
                m_lines[i] = parsed.name + "=" + value + (hadCr ? "\r" : "");
                return;
            }
            if (sectionsSeen == 1) {
                // Tracking the last entry puts a new key before trailing blank lines: with "[A]",
                // "x=1", "" it goes in right after "x=1".
                insertAt = i + 1;
            }
        }
    }
    if (insertAt) {
        m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(*insertAt), key + "=" + value + lineEnd);
        return;
    }
    // A blank separator line is added only when the last line has text.
    if (!m_lines.empty() && !Trimmed(StripCr(m_lines.back())).empty()) {
        m_lines.push_back(lineEnd); // a blank line between sections
    }
    m_lines.push_back("[" + section + "]" + lineEnd);
    m_lines.push_back(key + "=" + value + lineEnd);
}

std::string IniDocument::Text() const
{
    std::string text;
    for (const auto& line : m_lines) {
        text += line;
        text += '\n';
    }
    return text;
}

bool IniDocument::Save(const std::string& path, std::optional<unsigned> fixedMode) const
{
    if (!MakeParentDirectories(path)) {
        return false;
    }
    static std::atomic<unsigned> counter{0};
    const auto slash = path.find_last_of('/');
    const std::string directory = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        // The temporary file sits in the target's directory so the rename stays on one file
        // system. The pid plus a process-wide counter keeps names apart across processes and
        // threads, and O_EXCL rejects any leftover file.
        temporary = directory + "." + base + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, fixedMode.value_or(0666));
        // Only a name clash is retried, up to 100 times; any other open error ends the save with
        // errno set.
        if (fd < 0 && errno != EEXIST) {
            return false;
        }
    }
    if (fd < 0) {
        return false;
    }
    struct stat old
    {
    };
    // fchmod overrides the umask that applied to the create mode. Without a fixed mode, an
    // existing file's permission bits carry over, and a new file keeps 0666 less the umask.
    if (fixedMode) {
        ::fchmod(fd, *fixedMode); // whatever the umask
    } else if (::stat(path.c_str(), &old) == 0) {
        ::fchmod(fd, old.st_mode & 07777); // the settings keep the permissions they had
    }
    bool written = WriteAll(fd, Text());
    PauseForTest("settings-written");
    // The data is flushed and the descriptor closed before the rename, so the name never points at
    // a partly written file.
    written = written && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    PauseForTest("settings-flushed");
    if (!written || !closed || ::rename(temporary.c_str(), path.c_str()) != 0) {
        // errno is saved across unlink so the caller sees why the write, close or rename failed;
        // the temporary file is removed and path stays as it was.
        const int why = errno;
        ::unlink(temporary.c_str());
        errno = why;
        return false;
    }
    PauseForTest("settings-renamed");
    SyncDirectory(path);
    PauseForTest("settings-saved");
    return true;
}

// An existing file that cannot be read leaves m_document empty. Every Write is then dropped, and
// Commit returns false without touching the file.
IniWriteBatch::IniWriteBatch(std::string path) : m_path(std::move(path)), m_document(IniDocument::TryLoad(m_path)) {}

void IniWriteBatch::Write(const std::string& section, const std::string& key, const std::string& value)
{
    if (m_document) {
        m_document->Set(section, key, value);
    }
}

bool IniWriteBatch::Commit()
{
    return m_document && m_document->Save(m_path);
}

} // namespace karvel
