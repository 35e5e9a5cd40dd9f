/*
 * Keeps, for one watch job, the identity of each item it copied, keyed by source index and name,
 * in a file in the journal folder that is read when the object is built and written by Save. The
 * file's name and its first record both come from JobText, so a job that places items differently
 * gets another file, and a file whose first record disagrees is ignored. Save writes the whole
 * text into a fresh hidden file, syncs it and renames it over the state file. Remember, Forget and
 * ForgetAllBut mark the state dirty so that Save writes only after a change.
 */
#include "core/engine/watch/CopiedItems.h"

#include "core/engine/journal/JournalFolder.h"
#include "core/engine/journal/JournalFormat.h"
#include "core/engine/transfer/Leftovers.h"
#include "core/engine/transfer/SafeNames.h"
#include "core/engine/transfer/UniqueFd.h"

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace karvel::watch {

namespace {

// The file is a header record of these two fields and the job text, one record per item starting
// with kItem, and a closing kEnd record that carries the item count.
constexpr std::string_view kMagic = "karvel-copied";
constexpr std::string_view kFormat = "1";
constexpr std::string_view kItem = "C";
constexpr std::string_view kEnd = "E";
constexpr int kNameTries = 8;

// Everything in a job that decides which items go where: the same text, the same state.
std::string JobText(const SieveJob& job)
{
    // Flags that are off become empty fields instead of being left out, so the field count stays
    // fixed and each setting keeps its position in the text.
    journal::Record fields{job.MoveItems ? "move" : "copy",
                           DirectoryModeName(job.DirectoryMode),
                           job.DateMask,
                           job.UseCatchAll ? job.CatchAllName : "",
                           job.ProcessFiles ? "files" : "",
                           job.ProcessFolders ? "folders" : "",
                           job.UseDateTaken ? "taken" : "",
                           job.VideoClock == VideoClock::Local ? "local" : "utc",
                           job.UndatedBin,
                           job.Destination};
    // Sources follow in the job's order, so the same sources listed in another order count as
    // another job and get another file.
    fields.insert(fields.end(), job.Sources.begin(), job.Sources.end());
    return journal::EncodeRecord(fields);
}

// FNV-1a: small, and the same in every build (std::hash is not).
std::uint64_t StableHash(std::string_view text)
{
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (const char c : text) {
        // The byte is taken as unsigned, so characters above 127 hash the same whether char is
        // signed or not.
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ull;
    }
    return hash;
}

template <typename Number> bool ParseNumber(const std::string& text, Number& value)
{
    // The whole text must be a number: "12x" fails the end check, "" fails the empty check, and a
    // value too large for Number fails with result_out_of_range.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

int WriteAll(int fd, const std::string& text)
{
    // Resumes after a partial write and retries on EINTR; any other failure returns its errno, and
    // 0 means every byte was written.
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote < 0)
            return errno;
        done += static_cast<std::size_t>(wrote);
    }
    return 0;
}

// A new hidden file in dir, never one that was there: -1 with errno.
int MakeHiddenFile(int dir, std::string& name)
{
    // O_EXCL makes the open fail with EEXIST when the name already exists, so a clash tries a new
    // name, up to kNameTries times; any other failure returns at once.
    for (int attempt = 0; attempt < kNameTries; ++attempt) {
        name = transfer::NewHiddenName();
        const int fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

} // namespace

// Load runs once all three members are set, because it opens m_fileName in m_folder and checks the
// header against m_jobText; when nothing sound is read, the state starts empty and not dirty.
CopiedItems::CopiedItems(const SieveJob& job, std::string folder)
    : m_folder(std::move(folder)), m_fileName(FileName(job)), m_jobText(JobText(job))
{
    Load();
}

std::string CopiedItems::FileName(const SieveJob& job)
{
    // Sixteen zero-padded hex digits plus the terminator, so a hash of 0x1f gives
    // "watch-000000000000001f.copied".
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(StableHash(JobText(job))));
    return std::string("watch-") + hex + ".copied";
}

bool CopiedItems::Unchanged(std::size_t source, const std::string& name, const struct stat& st) const
{
    const auto at = m_items.find({source, name});
    return at != m_items.end() && at->second.inode == static_cast<std::uint64_t>(st.st_ino) &&
           at->second.SameTimeAndSize(st);
}

void CopiedItems::Remember(std::size_t source, const std::string& name, const struct stat& st)
{
    m_items[{source, name}] = journal::Identity::Of(st);
    m_dirty = true;
}

bool CopiedItems::IsEarlierCopy(std::size_t source, const std::string& name, const struct stat& there) const
{
    // The inode is not compared here, since the file in the bin is a separate file from the one in
    // the source; only its size and times can match.
    const auto at = m_items.find({source, name});
    return at != m_items.end() && S_ISREG(there.st_mode) && at->second.SameTimeAndSize(there);
}

void CopiedItems::Forget(std::size_t source, const std::string& name)
{
    // Only an actual removal marks the state dirty, so forgetting a name that was never remembered
    // does not cause a save.
    if (m_items.erase({source, name}) != 0)
        m_dirty = true;
}

void CopiedItems::ForgetAllBut(std::size_t source, const std::set<std::string>& names)
{
    // Keys sort by source and then by name, with "" first, so lower_bound lands on this source's
    // first key and the loop stops at the next source; erase returns the following entry.
    for (auto at = m_items.lower_bound({source, ""}); at != m_items.end() && at->first.first == source;) {
        if (names.count(at->first.second) != 0) {
            ++at;
        } else {
            at = m_items.erase(at);
            m_dirty = true;
        }
    }
}

std::string CopiedItems::Text() const
{
    std::string text;
    journal::AppendRecord(text, {kMagic, kFormat, m_jobText});
    for (const auto& [key, id] : m_items)
        journal::AppendRecord(text, {kItem, std::to_string(key.first), key.second, std::to_string(id.device),
                                     std::to_string(id.inode), std::to_string(id.size), std::to_string(id.modifiedSec),
                                     std::to_string(id.modifiedNsec)});
    // Load checks this count against the item records it read, so a file that lost item records is
    // rejected.
    journal::AppendRecord(text, {kEnd, std::to_string(m_items.size())});
    return text;
}

int CopiedItems::Save()
{
    // A freshly loaded state is not dirty, so a Save with no change in between writes nothing.
    if (!m_dirty)
        return 0;
    std::string why;
    const transfer::UniqueFd dir{journal::OpenJournalFolder(m_folder, true, why)};
    if (!dir.Ok())
        return errno;
    std::string hidden;
    int error = 0;
    {
        const transfer::UniqueFd file{MakeHiddenFile(dir.fd, hidden)};
        if (!file.Ok())
            return errno;
        if (::fchmod(file.fd, 0600) != 0) // whatever the umask
            error = errno;
        if (!error)
            error = WriteAll(file.fd, Text());
        // The data reaches the disk before the rename, so a power cut after the rename cannot
        // leave the state file in place but empty.
        if (!error && ::fdatasync(file.fd) != 0)
            error = errno;
    }
    // The rename replaces the old file in one step, so a reader finds either the old text or the
    // new text, both whole.
    if (!error && ::renameat(dir.fd, hidden.c_str(), dir.fd, m_fileName.c_str()) != 0)
        error = errno;
    if (error) {
        ::unlinkat(dir.fd, hidden.c_str(), 0);
        return error;
    }
    // Syncing the folder makes the rename itself durable; on failure m_dirty stays set, so the
    // next Save writes again.
    if (::fsync(dir.fd) != 0)
        return errno;
    m_dirty = false;
    return 0;
}

void CopiedItems::Load()
{
    std::string why;
    const transfer::UniqueFd dir{journal::OpenJournalFolder(m_folder, false, why)};
    if (!dir.Ok())
        return;
    transfer::RemoveLeftoversIn(dir.fd); // a save cut short (a kill, a power cut) left its hidden file
    // O_NOFOLLOW refuses a link in the file's place, and O_NONBLOCK stops the open from waiting on
    // a fifo, which then fails the S_ISREG check.
    const transfer::UniqueFd file{::openat(dir.fd, m_fileName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
    struct stat st;
    std::string text;
    if (!file.Ok() || ::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
        !journal::ReadWholeFile(file.fd, text))
        return;
    // The decoded records must cover the whole text, so a torn tail rejects the whole file; at
    // least the header and the end record must be present.
    std::size_t sound = 0;
    const std::vector<journal::Record> records = journal::DecodeRecords(text, &sound);
    if (sound != text.size() || records.size() < 2 ||
        records.front() != journal::Record{std::string(kMagic), std::string(kFormat), m_jobText})
        return;
    std::map<Key, journal::Identity> items;
    // Records between the header and the last one must all be items; a single malformed item
    // rejects the file and leaves m_items empty.
    for (std::size_t i = 1; i + 1 < records.size(); ++i) {
        const journal::Record& r = records[i];
        Key key;
        journal::Identity id;
        if (r.size() != 8 || r[0] != kItem || !ParseNumber(r[1], key.first) || !ParseNumber(r[3], id.device) ||
            !ParseNumber(r[4], id.inode) || !ParseNumber(r[5], id.size) || !ParseNumber(r[6], id.modifiedSec) ||
            !ParseNumber(r[7], id.modifiedNsec))
            return;
        key.second = r[2];
        // With a duplicate key, emplace keeps the first record, so the map ends up smaller than
        // the end count: two such records under an end count of 2 give one item, and the file is
        // rejected.
        items.emplace(std::move(key), id);
    }
    const journal::Record& end = records.back();
    std::size_t count = 0;
    if (end.size() != 2 || end[0] != kEnd || !ParseNumber(end[1], count) || count != items.size())
        return;
    // m_items is replaced only after every check has passed.
    m_items = std::move(items);
}

} // namespace karvel::watch
