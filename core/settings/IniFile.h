#pragma once

// An INI file that users may also edit by hand, read whole and rewritten whole. A write
// changes only the line of its key (or adds one) and keeps every other line as it was; the new
// file replaces the old one only when it is complete, so a crash or a full disk never leaves a
// truncated file. Section and key names compare without regard to letter case.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace karvel {

// A value is read up to this many characters.
inline constexpr std::size_t kIniValueLimit = 59'999;

// The lines of one INI file, edited in memory.
class IniDocument final
{
public:
    static IniDocument FromText(const std::string& text);
    // A missing file gives an empty document; a file that exists but cannot be read, nothing.
    static std::optional<IniDocument> TryLoad(const std::string& path);
    // A missing or unreadable file gives an empty document.
    static IniDocument Load(const std::string& path);

    // An entry "key=" reads as "".
    std::optional<std::string> Get(const std::string& section, const std::string& key) const;
    // The keys of a section, as the file spells them, in file order.
    std::vector<std::string> Keys(const std::string& section) const;
    // Replaces the key's line where it stands, or adds the key at the end of its section's
    // entries, or adds the section at the end of the file.
    void Set(const std::string& section, const std::string& key, const std::string& value);
    std::string Text() const;
    // Writes the text to a new file beside path, flushes it to disk and renames it over path.
    // Missing parent directories are made. False when anything failed (errno tells why); path
    // is then unchanged. The file keeps the permissions it had, or takes fixedMode when given.
    bool Save(const std::string& path, std::optional<unsigned> fixedMode = std::nullopt) const;

private:
    std::vector<std::string> m_lines; // without their "\n"; a "\r" of a CR LF file stays
    bool m_crlf = false;              // line end for new lines
};

// A series of writes to one file, carried out as one atomic rewrite: the file that results is
// the one the same writes made one by one would leave. A file that exists but cannot be read
// is left alone rather than replaced by the written keys alone.
class IniWriteBatch final
{
public:
    explicit IniWriteBatch(std::string path);
    void Write(const std::string& section, const std::string& key, const std::string& value);
    bool Commit();

private:
    std::string m_path;
    std::optional<IniDocument> m_document;
};

} // namespace karvel
