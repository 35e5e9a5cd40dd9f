#include "core/engine/journal/RunJournal.h"

#include "core/engine/journal/JournalFormat.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

namespace karvel::journal {
namespace {

constexpr const char* kMagic = "karvel-run";
constexpr const char* kFormat = "1";
constexpr const char* kSuffix = ".journal";

std::string Number(std::int64_t value)
{
    return std::to_string(value);
}

std::int64_t ToNumber(const std::string& text)
{
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    return end && *end == '\0' ? value : 0;
}

// A number's digits without an allocation.
class Digits
{
public:
    explicit Digits(std::int64_t value) { m_end = std::to_chars(m_text, m_text + sizeof m_text, value).ptr; }
    explicit Digits(std::uint64_t value) { m_end = std::to_chars(m_text, m_text + sizeof m_text, value).ptr; }
    operator std::string_view() const { return {m_text, static_cast<std::size_t>(m_end - m_text)}; }

private:
    char m_text[24];
    char* m_end;
};

Identity IdentityFrom(const Record& record, std::size_t at)
{
    Identity identity;
    identity.device = static_cast<std::uint64_t>(ToNumber(record[at]));
    identity.inode = static_cast<std::uint64_t>(ToNumber(record[at + 1]));
    identity.size = ToNumber(record[at + 2]);
    identity.modifiedSec = ToNumber(record[at + 3]);
    identity.modifiedNsec = ToNumber(record[at + 4]);
    return identity;
}

DirectoryMode ModeOf(const std::string& name)
{
    return name == "smart" ? DirectoryMode::Smart : name == "all" ? DirectoryMode::AllLetters : DirectoryMode::ByDate;
}

// Makes each missing folder of path, owner-only.
int MakeFolders(const std::string& path)
{
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (!part.empty() && ::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return errno;
        if (slash == std::string::npos)
            return 0;
    }
}

bool ReadWhole(const std::string& path, std::string& text)
{
    const transfer::UniqueFd fd{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (!fd.Ok())
        return false;
    char chunk[65536];
    for (;;) {
        const ssize_t got = ::read(fd.fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        text.append(chunk, static_cast<std::size_t>(got));
    }
}

int WriteAll(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t wrote = ::write(fd, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return wrote < 0 ? errno : ENOSPC;
        done += static_cast<std::size_t>(wrote);
    }
    return 0;
}

void ApplyRecord(Record& r, RunJournalContents& contents, bool withItems)
{
    const std::string& kind = r[0];
    if (kind == "I")
        ++contents.itemsDone;
    else if (kind == "F")
        --contents.itemsDone;
    if (!withItems && (kind == "I" || kind == "A" || kind == "F" || kind == "K"))
        return;
    if (kind == kMagic && r.size() >= 10) {
        contents.readable = true;
        RunHeader& header = contents.header;
        header.time = ToNumber(r[2]);
        header.version = r[3];
        header.job.MoveItems = r[4] == "move";
        header.job.DirectoryMode = ModeOf(r[5]);
        header.job.DateMask = r[6];
        header.job.CatchAllName = r[7];
        const std::string& flags = r[8];
        header.job.UseCatchAll = flags.find('c') != std::string::npos;
        header.job.ProcessFiles = flags.find('f') != std::string::npos;
        header.job.ProcessFolders = flags.find('d') != std::string::npos;
        header.job.UseDateTaken = flags.find('t') != std::string::npos;
        header.job.Destination = r[9];
        header.job.Sources.clear();
    } else if (kind == "S" && r.size() >= 2) {
        contents.header.job.Sources.push_back(r[1]);
    } else if (kind == "I" && r.size() >= 12) {
        ItemRecord item;
        item.seq = ToNumber(r[1]);
        item.folder = r[2] == "d";
        item.move = r[3] == "m";
        item.from = r[4];
        item.to = r[5];
        item.identity = IdentityFrom(r, 6);
        item.identityOfTarget = r[2] != "d";
        item.outcome = r[11] == "s"   ? ItemOutcome::FoundInPlace
                       : r[11] == "r" ? ItemOutcome::Replaced
                       : r[11] == "g" ? ItemOutcome::Merged
                                      : ItemOutcome::Placed;
        if (item.outcome == ItemOutcome::Replaced && r.size() >= 14) {
            item.keptAt = r[12];
            item.keptInfo = r[13];
        }
        contents.items.push_back(std::move(item));
    } else if ((kind == "A" || kind == "F") && r.size() >= 2) {
        const std::int64_t seq = ToNumber(r[1]);
        // Completions follow their item closely: look from the end.
        for (auto it = contents.items.rbegin(); it != contents.items.rend(); ++it) {
            if (it->seq != seq)
                continue;
            if (kind == "F")
                it->failed = true;
            else if (r.size() >= 7) {
                it->identity = IdentityFrom(r, 2);
                it->identityOfTarget = true;
            }
            break;
        }
    } else if (kind == "K" && r.size() >= 4) {
        const std::int64_t seq = ToNumber(r[1]);
        InsideRecord entry;
        entry.inside = r[2];
        entry.kind = r[3] == "d"   ? InsideRecord::Kind::FolderMade
                     : r[3] == "s" ? InsideRecord::Kind::FoundInPlace
                     : r[3] == "r" ? InsideRecord::Kind::Replaced
                                   : InsideRecord::Kind::FilePut;
        if (entry.kind == InsideRecord::Kind::Replaced && r.size() >= 6) {
            entry.keptAt = r[4];
            entry.keptInfo = r[5];
        }
        for (auto it = contents.items.rbegin(); it != contents.items.rend(); ++it) {
            if (it->seq == seq) {
                it->inside.push_back(std::move(entry));
                break;
            }
        }
    } else if (kind == "B" && r.size() >= 2) {
        contents.bins.push_back(r[1]);
    } else if (kind == "U" && r.size() >= 2) {
        contents.undone.insert(ToNumber(r[1]));
    } else if (kind == "Z") {
        contents.undoFinished = true;
    }
}

std::string NewId(std::int64_t now, int attempt)
{
    const std::time_t seconds = static_cast<std::time_t>(now);
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char text[40];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &utc);
    char suffix[8];
    std::snprintf(suffix, sizeof suffix, "-%02d", attempt);
    return std::string(text) + suffix;
}

} // namespace

Identity Identity::Of(const struct stat& st)
{
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
            static_cast<std::int64_t>(st.st_size), static_cast<std::int64_t>(st.st_mtim.tv_sec),
            static_cast<std::int64_t>(st.st_mtim.tv_nsec)};
}

bool Identity::SameTimeAndSize(const struct stat& st) const
{
    return size == st.st_size && modifiedSec == st.st_mtim.tv_sec && modifiedNsec == st.st_mtim.tv_nsec;
}

// The device number is kept but not compared: a disk mounted again (after a power cut, on
// another loop or USB port) may get another one. Inode, size and time to the nanosecond are
// enough at the same path.
bool Identity::Matches(const struct stat& st) const
{
    return inode == static_cast<std::uint64_t>(st.st_ino) && (S_ISDIR(st.st_mode) || SameTimeAndSize(st));
}

std::string JournalFolder()
{
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && state[0] == '/')
        return std::string(state) + "/karvel/runs";
    std::string home;
    if (const char* env = std::getenv("HOME"); env && env[0] == '/')
        home = env;
    else if (const passwd* user = ::getpwuid(::getuid()); user && user->pw_dir && user->pw_dir[0] == '/')
        home = user->pw_dir;
    if (home.empty())
        return {};
    return home + "/.local/state/karvel/runs";
}

std::string JournalPath(const std::string& folder, const std::string& id)
{
    return folder + "/" + id + kSuffix;
}

std::vector<std::string> ListJournalIds(const std::string& folder)
{
    std::vector<std::string> ids;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return ids;
    const std::string suffix = kSuffix;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() > suffix.size() && name[0] != '.' &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            ids.push_back(name.substr(0, name.size() - suffix.size()));
    }
    ::closedir(dir);
    std::sort(ids.rbegin(), ids.rend()); // ids begin with the time: the newest first
    return ids;
}

void PruneJournals(const std::string& folder, std::size_t keep, std::int64_t maxBytes)
{
    std::int64_t total = 0;
    std::size_t kept = 0;
    for (const auto& id : ListJournalIds(folder)) {
        const std::string path = JournalPath(folder, id);
        struct stat st;
        if (::stat(path.c_str(), &st) != 0)
            continue;
        if (kept < keep && total + st.st_size <= maxBytes) {
            ++kept;
            total += st.st_size;
        } else {
            ::unlink(path.c_str());
        }
    }
}

RunJournalContents ReadRunJournal(const std::string& folder, const std::string& id, bool withItems)
{
    RunJournalContents contents;
    contents.id = id;
    contents.path = JournalPath(folder, id);
    std::string text;
    if (!ReadWhole(contents.path, text))
        return contents;
    contents.bytes = static_cast<std::int64_t>(text.size());
    ForEachRecord(text, [&](Record& record) {
        if (record.empty() || (!contents.readable && record[0] != kMagic))
            return false;
        ApplyRecord(record, contents, withItems);
        return true;
    });
    return contents;
}

int JournalWriter::Create(const std::string& folder, const RunHeader& header)
{
    if (folder.empty())
        return ENOENT;
    if (const int made = MakeFolders(folder))
        return m_error = made;
    for (int attempt = 0; attempt < 100 && !m_file.Ok(); ++attempt) {
        m_id = NewId(header.time, attempt);
        m_file.fd = ::open(JournalPath(folder, m_id).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0600);
        if (!m_file.Ok() && errno != EEXIST)
            return m_error = errno;
    }
    if (!m_file.Ok())
        return m_error = EEXIST;
    const SieveJob& job = header.job;
    std::string flags = "-";
    if (job.UseCatchAll)
        flags += 'c';
    if (job.ProcessFiles)
        flags += 'f';
    if (job.ProcessFolders)
        flags += 'd';
    if (job.UseDateTaken)
        flags += 't';
    Add({kMagic, kFormat, Number(header.time), header.version, job.MoveItems ? "move" : "copy",
         DirectoryModeName(job.DirectoryMode), job.DateMask, job.CatchAllName, flags, job.Destination});
    for (const auto& source : job.Sources)
        Add({"S", source});
    if (const int synced = Sync()) {
        ::unlink(JournalPath(folder, m_id).c_str()); // a journal without its header is none
        return synced;
    }
    // The folder entry of the new file on the disk too, once per run.
    const transfer::UniqueFd dir{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (dir.Ok())
        ::fsync(dir.fd);
    return 0;
}

int JournalWriter::Append(const std::string& folder, const std::string& id)
{
    m_id = id;
    const std::string path = JournalPath(folder, id);
    std::string text;
    if (!ReadWhole(path, text))
        return m_error = errno ? errno : EIO;
    std::size_t valid = 0;
    valid = ForEachRecord(text, [&](Record& record) {
        if (record.size() >= 2 && record[0] == "I")
            m_nextSeq = std::max(m_nextSeq, ToNumber(record[1]) + 1);
        return true;
    });
    m_file.fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (!m_file.Ok())
        return m_error = errno;
    if (valid < text.size() && ::ftruncate(m_file.fd, static_cast<off_t>(valid)) != 0)
        return m_error = errno;
    return 0;
}

void JournalWriter::Add(std::initializer_list<std::string_view> fields)
{
    if (m_error == 0)
        AppendRecord(m_buffer, fields);
}

void JournalWriter::AddItem(const ItemRecord& item)
{
    const Identity& id = item.identity;
    const Digits seq(item.seq), device(id.device), inode(id.inode), size(id.size), seconds(id.modifiedSec),
        nanoseconds(id.modifiedNsec);
    const std::string_view kind = item.folder ? "d" : "f";
    const std::string_view operation = item.move ? "m" : "c";
    switch (item.outcome) {
    case ItemOutcome::Placed:
        Add({"I", seq, kind, operation, item.from, item.to, device, inode, size, seconds, nanoseconds, "p"});
        break;
    case ItemOutcome::FoundInPlace:
        Add({"I", seq, kind, operation, item.from, item.to, device, inode, size, seconds, nanoseconds, "s"});
        break;
    case ItemOutcome::Merged:
        Add({"I", seq, kind, operation, item.from, item.to, device, inode, size, seconds, nanoseconds, "g"});
        break;
    case ItemOutcome::Replaced:
        Add({"I", seq, kind, operation, item.from, item.to, device, inode, size, seconds, nanoseconds, "r", item.keptAt,
             item.keptInfo});
        break;
    }
}

void JournalWriter::AddIdentity(std::int64_t seq, const Identity& identity)
{
    Add({"A", Digits(seq), Digits(identity.device), Digits(identity.inode), Digits(identity.size),
         Digits(identity.modifiedSec), Digits(identity.modifiedNsec)});
}

void JournalWriter::AddInside(std::int64_t seq, const InsideRecord& entry)
{
    switch (entry.kind) {
    case InsideRecord::Kind::FilePut:
        Add({"K", Digits(seq), entry.inside, "p"});
        break;
    case InsideRecord::Kind::FolderMade:
        Add({"K", Digits(seq), entry.inside, "d"});
        break;
    case InsideRecord::Kind::FoundInPlace:
        Add({"K", Digits(seq), entry.inside, "s"});
        break;
    case InsideRecord::Kind::Replaced:
        Add({"K", Digits(seq), entry.inside, "r", entry.keptAt, entry.keptInfo});
        break;
    }
}

void JournalWriter::AddFailed(std::int64_t seq)
{
    Add({"F", Digits(seq)});
}

void JournalWriter::AddBin(const std::string& name)
{
    Add({"B", name});
}

void JournalWriter::AddUndone(std::int64_t seq)
{
    Add({"U", Digits(seq)});
}

void JournalWriter::AddUndoFinished()
{
    Add({"Z"});
}

int JournalWriter::Sync()
{
    if (!m_file.Ok())
        return m_error != 0 ? m_error : EBADF;
    if (m_error != 0)
        return m_error;
    if (m_buffer.empty())
        return 0;
    if (const int wrote = WriteAll(m_file.fd, m_buffer))
        m_error = wrote;
    else if (::fdatasync(m_file.fd) != 0)
        m_error = errno;
    m_buffer.clear();
    return m_error;
}

} // namespace karvel::journal
