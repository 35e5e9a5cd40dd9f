/*
 * Reads and writes a run's journal as a text of records, each opening with a kind field: the
 * header, "S" sources, "I" items, "A" identities, "F" failures, "K" entries inside a merged
 * folder, "B" bins, "U" undone items, "Z" an undo's end and "T" batch times. JournalWriter gathers
 * records in m_buffer through its Add methods, and they reach the file only at Write or Sync.
 * Create starts a journal with its header; Append reopens one for an undo and cuts a torn tail.
 * ReadRunJournal and Contents both hand the text to ParseJournal, which feeds each record to
 * ApplyRecord in file order, so later records amend the items that earlier ones made.
 */
#include "core/engine/journal/RunJournal.h"

#include "core/engine/Transfers.h"
#include "core/engine/journal/JournalFolder.h"
#include "core/engine/journal/JournalFormat.h"
#include "core/engine/transfer/SameEntry.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

namespace karvel::journal {
namespace {

// The first field of the header record; until a record with it has been applied, ParseJournal
// reads no other record.
constexpr const char* kMagic = "karvel-run";
constexpr const char* kFormat = "2";
// Formats 1 up to this one are readable; a header with a larger format leaves readable false.
constexpr int kNewestFormat = 2;

std::string Number(std::int64_t value)
{
    return std::to_string(value);
}

// Only a field that is wholly a decimal number counts. "42" gives 42, but "42x" gives 0 because
// strtoll stops at the x. An empty field also gives 0.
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
    // 24 chars hold any 64-bit value, which needs at most 20 digits plus a sign. The string_view
    // points into this object, so the object must outlive its use; a temporary in an Add call's
    // initializer list lasts until that call ends.
    explicit Digits(std::int64_t value) { m_end = std::to_chars(m_text, m_text + sizeof m_text, value).ptr; }
    explicit Digits(std::uint64_t value) { m_end = std::to_chars(m_text, m_text + sizeof m_text, value).ptr; }
    operator std::string_view() const { return {m_text, static_cast<std::size_t>(m_end - m_text)}; }

private:
    char m_text[24];
    char* m_end;
};

// Reads five fields from at onward in the order the writers put them: device, inode, size,
// seconds, nanoseconds. The caller checks that the record is long enough.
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

// Device then inode, from two fields the caller has checked are present.
FolderIdentity FolderIdentityFrom(const Record& record, std::size_t at)
{
    return {static_cast<std::uint64_t>(ToNumber(record[at])), static_cast<std::uint64_t>(ToNumber(record[at + 1]))};
}

// Any name other than "smart" or "all", an unknown one included, reads as ByDate.
DirectoryMode ModeOf(const std::string& name)
{
    return name == "smart" ? DirectoryMode::Smart : name == "all" ? DirectoryMode::AllLetters : DirectoryMode::ByDate;
}

// Both texts, one after the other, in one write where the system allows.
int WriteAll(int fd, std::string_view first, std::string_view second)
{
    // writev may write less than asked, so the loop trims what went from the front of first, then
    // second, and calls again until both are empty. For example, with a first of 10 bytes, a
    // second of 50 and 25 written, first empties and 15 bytes leave second, so 35 remain for the
    // next call.
    while (!first.empty() || !second.empty()) {
        iovec parts[2] = {{const_cast<char*>(first.data()), first.size()},
                          {const_cast<char*>(second.data()), second.size()}};
        const ssize_t wrote = ::writev(fd, parts, 2);
        if (wrote < 0 && errno == EINTR)
            continue;
        // A write of nothing would loop forever, so it is reported as ENOSPC; a real failure
        // returns its errno. An interrupted call (EINTR) was retried above.
        if (wrote <= 0)
            return wrote < 0 ? errno : ENOSPC;
        auto done = static_cast<std::size_t>(wrote);
        const std::size_t fromFirst = std::min(done, first.size());
        first.remove_prefix(fromFirst);
        second.remove_prefix(done - fromFirst);
    }
    return 0;
}

// Applies one record to contents. The done count moves on every "I" and "F", even a short one and
// even when withItems is false, so a history gets the count without keeping items. Apart from that
// count, a record too short for its kind is skipped.
void ApplyRecord(Record& r, RunJournalContents& contents, bool withItems)
{
    const std::string& kind = r[0];
    if (kind == "I")
        ++contents.itemsDone;
    else if (kind == "F")
        --contents.itemsDone;
    if (!withItems && (kind == "I" || kind == "A" || kind == "F" || kind == "K"))
        return;
    // The header needs at least ten fields. Fields 10 and 11, the destination's device and inode,
    // are read only when present, so a shorter header keeps 0, 0. lastBatchTime starts at the
    // run's start, so items before the first "T" get that time. The source lists are cleared so
    // that the "S" records that follow rebuild them.
    if (kind == kMagic && r.size() >= 10) {
        contents.format = static_cast<int>(ToNumber(r[1]));
        contents.readable = contents.format >= 1 && contents.format <= kNewestFormat;
        RunHeader& header = contents.header;
        header.time = ToNumber(r[2]);
        header.version = r[3];
        header.job.MoveItems = r[4] == "move";
        header.job.DirectoryMode = ModeOf(r[5]);
        header.job.DateMask = r[6];
        header.job.CatchAllName = r[7];
        // Each flag is a letter anywhere in the field: "-cft" sets UseCatchAll, ProcessFiles and
        // UseDateTaken and leaves the other flags false.
        const std::string& flags = r[8];
        header.job.UseCatchAll = flags.find('c') != std::string::npos;
        header.job.ProcessFiles = flags.find('f') != std::string::npos;
        header.job.ProcessFolders = flags.find('d') != std::string::npos;
        header.job.UseDateTaken = flags.find('t') != std::string::npos;
        header.watch = flags.find('w') != std::string::npos;
        contents.lastBatchTime = header.time;
        header.job.Destination = r[9];
        header.job.Sources.clear();
        header.sources.clear();
        if (r.size() >= 12)
            header.destination = FolderIdentityFrom(r, 10);
    } else if (kind == "S" && r.size() >= 2) {
        contents.header.job.Sources.push_back(r[1]);
        // A source record without its identity fields gets 0, 0, which Known reports as not known.
        contents.header.sources.push_back(r.size() >= 4 ? FolderIdentityFrom(r, 2) : FolderIdentity{});
    } else if (kind == "I" && r.size() >= 12) {
        ItemRecord item;
        item.seq = ToNumber(r[1]);
        item.folder = r[2] == "d";
        item.move = r[3] == "m";
        item.from = r[4];
        item.to = r[5];
        item.identity = IdentityFrom(r, 6);
        // A file's recorded identity is already the placed file's; a folder's stays its source's
        // until an "A" record replaces it.
        item.identityOfTarget = r[2] != "d";
        item.time = contents.lastBatchTime;
        // Field 11 holds the outcome letter; anything but s, r or g reads as Placed.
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
            // An "F" marks the item failed; an "A" with all five identity fields replaces the
            // identity with the target's. When no item has that seq, the record changes nothing.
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
        // Field 3 holds the entry's letter; an unknown letter reads as FilePut.
        entry.kind = r[3] == "d"   ? InsideRecord::Kind::FolderMade
                     : r[3] == "s" ? InsideRecord::Kind::FoundInPlace
                     : r[3] == "r" ? InsideRecord::Kind::Replaced
                     : r[3] == "a" ? InsideRecord::Kind::FilePutAs
                     : r[3] == "e" ? InsideRecord::Kind::FolderEmptied
                                   : InsideRecord::Kind::FilePut;
        if (entry.kind == InsideRecord::Kind::FilePutAs)
            entry.fromName = r.size() >= 5 ? r[4] : std::string();
        if (entry.kind == InsideRecord::Kind::FolderEmptied && r.size() >= 7) {
            // AddInside writes the mode in octal, so it is parsed in base 8: "755" gives 0755.
            entry.mode = static_cast<std::uint32_t>(std::strtoul(r[4].c_str(), nullptr, 8));
            entry.modifiedSec = std::strtoll(r[5].c_str(), nullptr, 10);
            entry.modifiedNsec = std::strtoll(r[6].c_str(), nullptr, 10);
        }
        if (entry.kind == InsideRecord::Kind::Replaced && r.size() >= 6) {
            entry.keptAt = r[4];
            entry.keptInfo = r[5];
        }
        // The entry joins the last item with its seq; with no such item, it is dropped.
        for (auto it = contents.items.rbegin(); it != contents.items.rend(); ++it) {
            if (it->seq == seq) {
                it->inside.push_back(std::move(entry));
                break;
            }
        }
    } else if (kind == "B" && r.size() >= 2) {
        // bins and binTimes grow together, so index i of one belongs to index i of the other.
        contents.bins.push_back(r[1]);
        contents.binTimes.push_back(contents.lastBatchTime);
    } else if (kind == "U" && r.size() >= 2) {
        // A seq undone twice is held once in the set.
        contents.undone.insert(ToNumber(r[1]));
    } else if (kind == "Z") {
        contents.undoFinished = true;
    } else if (kind == "T" && r.size() >= 2) {
        // Every item and bin read after this takes this time, until the next "T".
        contents.lastBatchTime = ToNumber(r[1]);
    }
}

// The id is now in UTC as year, month, day, a hyphen, then hours, minutes and seconds, followed by
// a two-digit attempt number, so attempt 7 ends in "-07". Create tries attempts 0 to 99, so runs
// started in the same second get distinct names.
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

// The modification time is kept as seconds and nanoseconds, the form that SameTimeAndSize hands to
// SameTimeOnDisk.
Identity Identity::Of(const struct stat& st)
{
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
            static_cast<std::int64_t>(st.st_size), static_cast<std::int64_t>(st.st_mtim.tv_sec),
            static_cast<std::int64_t>(st.st_mtim.tv_nsec)};
}

bool Identity::SameTimeAndSize(const struct stat& st) const
{
    // Size must be equal; the time goes through SameTimeOnDisk instead of being compared field by
    // field.
    return size == st.st_size && transfer::SameTimeOnDisk({modifiedSec, modifiedNsec}, st.st_mtim);
}

// The device number is kept but not compared: a disk mounted again (after a power cut, on
// another loop or USB port) may get another one. Inode, size and time (to the disk's grain)
// are enough at the same path.
bool Identity::Matches(const struct stat& st) const
{
    return inode == static_cast<std::uint64_t>(st.st_ino) && (S_ISDIR(st.st_mode) || SameTimeAndSize(st));
}

namespace {

// The contents of a journal's text.
void ParseJournal(const std::string& text, bool withItems, RunJournalContents& contents)
{
    // bytes is the whole text's size, a torn tail included.
    contents.bytes = static_cast<std::int64_t>(text.size());
    const RecordScan scan = ScanRecords(text, [&](Record& record, std::int64_t) {
        if (record.empty())
            return true;
        // A header with an unknown format also leaves readable false, so the scan stops at the
        // record after it.
        if (!contents.readable && record[0] != kMagic)
            return false; // a journal begins with its header
        ApplyRecord(record, contents, withItems);
        return true;
    });
    contents.damagedLines = scan.damaged;
    // Set only when no earlier step gave a reason.
    if (!contents.readable && contents.problem.empty())
        contents.problem = "it is no run journal, or its first line is damaged";
}

} // namespace

// The folder is opened without being made. When it is missing or refused, contents comes back with
// readable false and the folder's reason in problem. A file that cannot be opened, stat'ed or read
// reports its errno and path instead. running is asked of the open file's lock before the text is
// parsed.
RunJournalContents ReadRunJournal(const std::string& folder, const std::string& id, bool withItems)
{
    RunJournalContents contents;
    contents.id = id;
    contents.path = JournalPath(folder, id);
    const transfer::UniqueFd dir{OpenJournalFolder(folder, false, contents.problem)};
    if (!dir.Ok())
        return contents;
    const transfer::UniqueFd file{OpenJournalFile(dir.fd, id, O_RDONLY)};
    struct stat st;
    std::string text;
    if (!file.Ok() || ::fstat(file.fd, &st) != 0 || !ReadWholeFile(file.fd, text)) {
        contents.problem = ApiErrorText(errno) + " on " + contents.path;
        return contents;
    }
    contents.owner = static_cast<std::int64_t>(st.st_uid);
    contents.running = HeldByAnother(file.fd);
    ParseJournal(text, withItems, contents);
    return contents;
}

// Stores error, which stops every later Add and Write, and the reason with its place for Problem.
int JournalWriter::Fail(int error, const std::string& where)
{
    m_problem = ApiErrorText(error) + " on " + where;
    return m_error = error;
}

int JournalWriter::Create(const std::string& folder, const RunHeader& header)
{
    m_folder = folder;
    const transfer::UniqueFd dir{OpenJournalFolder(folder, true, m_problem)};
    // OpenJournalFolder may fail without setting errno; EACCES is returned then.
    if (!dir.Ok())
        return m_error = errno != 0 ? errno : EACCES;
    // O_EXCL refuses an existing name, so each EEXIST moves on to the next attempt number, while
    // any other error ends Create. After 100 taken names, Create fails with EEXIST.
    for (int attempt = 0; attempt < 100 && !m_file.Ok(); ++attempt) {
        m_id = NewId(header.time, attempt);
        m_file.fd = ::openat(dir.fd, JournalFileName(m_id).c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (!m_file.Ok() && errno != EEXIST)
            return Fail(errno, JournalPath(folder, m_id));
    }
    if (!m_file.Ok())
        return Fail(EEXIST, folder);
    // Held until the writer goes: readers see the run still going (a reader's look is brief).
    if (const int locked = LockExclusive(m_file.fd, true))
        return Fail(locked, JournalPath(folder, m_id));
    const SieveJob& job = header.job;
    // The field always starts with "-" so it is never empty, then gains one letter per set option.
    std::string flags = "-";
    if (job.UseCatchAll)
        flags += 'c';
    if (job.ProcessFiles)
        flags += 'f';
    if (job.ProcessFolders)
        flags += 'd';
    if (job.UseDateTaken)
        flags += 't';
    if (header.watch)
        flags += 'w';
    // Twelve fields; ApplyRecord reads the destination identity from fields 10 and 11 only when
    // all twelve are there.
    Add({kMagic, kFormat, Number(header.time), header.version, job.MoveItems ? "move" : "copy",
         DirectoryModeName(job.DirectoryMode), job.DateMask, job.CatchAllName, flags, job.Destination,
         Digits(header.destination.device), Digits(header.destination.inode)});
    for (std::size_t i = 0; i < job.Sources.size(); ++i) {
        // A source with no matching identity is written as 0, 0.
        const FolderIdentity source = i < header.sources.size() ? header.sources[i] : FolderIdentity{};
        Add({"S", job.Sources[i], Digits(source.device), Digits(source.inode)});
    }
    // m_headerWritten is still false here, so this Sync puts no "T" record before the header.
    if (const int synced = Sync()) {
        ::unlinkat(dir.fd, JournalFileName(m_id).c_str(), 0); // a journal without its header is none
        return Fail(synced, JournalPath(folder, m_id));
    }
    // The folder entry of the new file on the disk too, once per run.
    ::fsync(dir.fd);
    return 0;
}

int JournalWriter::Append(const std::string& folder, const std::string& id)
{
    m_id = id;
    m_folder = folder;
    m_headerWritten = true; // every batch of an undo opens with its time
    const std::string path = JournalPath(folder, id);
    const transfer::UniqueFd dir{OpenJournalFolder(folder, false, m_problem)};
    if (!dir.Ok())
        return m_error = errno != 0 ? errno : EACCES;
    m_file.fd = OpenJournalFile(dir.fd, id, O_RDWR | O_APPEND);
    if (!m_file.Ok())
        return Fail(errno, path);
    if (const int locked = LockExclusive(m_file.fd, false))
        return Fail(locked, path);
    // The whole text stays in m_found for Contents and for finding the next seq.
    if (!ReadWholeFile(m_file.fd, m_found))
        return Fail(errno, path);
    // m_nextSeq becomes one past the largest item seq found, so the undo's records never reuse
    // one: items 1 to 40 give 41.
    const RecordScan scan = ScanRecords(m_found, [&](Record& record, std::int64_t) {
        if (record.size() >= 2 && record[0] == "I")
            m_nextSeq = std::max(m_nextSeq, ToNumber(record[1]) + 1);
        return true;
    });
    // Only a torn tail after the last sound line goes; damage between sound lines stays, as
    // does a journal with no sound line at all.
    if (scan.soundEnd > 0 && scan.soundEnd < m_found.size()) {
        if (::ftruncate(m_file.fd, static_cast<off_t>(scan.soundEnd)) != 0)
            return Fail(errno, path);
        m_found.resize(scan.soundEnd);
    }
    return 0;
}

// Parses the text Append read, not what was gathered since; owner comes from the open file, and
// running stays false.
RunJournalContents JournalWriter::Contents() const
{
    RunJournalContents contents;
    contents.id = m_id;
    contents.path = JournalPath(m_folder, m_id);
    struct stat st;
    if (m_file.Ok() && ::fstat(m_file.fd, &st) == 0)
        contents.owner = static_cast<std::int64_t>(st.st_uid);
    ParseJournal(m_found, true, contents);
    return contents;
}

void JournalWriter::Add(std::initializer_list<std::string_view> fields)
{
    // After the first failure, records are dropped rather than gathered.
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
    // The four outcomes share the first eleven fields and differ in the letter ApplyRecord reads
    // from field 11. Replaced adds the kept path and its info as fields 12 and 13, which
    // ApplyRecord reads only for that letter.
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
    // Seven fields, the count ApplyRecord needs before it takes an "A" as an identity.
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
    case InsideRecord::Kind::FilePutAs:
        Add({"K", Digits(seq), entry.inside, "a", entry.fromName});
        break;
    case InsideRecord::Kind::FolderEmptied: {
        char mode[16];
        // Octal to match the base-8 parse: mode 0755 is written "755". The times are plain
        // decimal.
        std::snprintf(mode, sizeof mode, "%o", static_cast<unsigned>(entry.mode));
        Add({"K", Digits(seq), entry.inside, "e", mode, std::to_string(entry.modifiedSec),
             std::to_string(entry.modifiedNsec)});
    } break;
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

int JournalWriter::Write()
{
    // Without a file, the stored error or EBADF comes back and the buffer is kept.
    if (!m_file.Ok())
        return m_error != 0 ? m_error : EBADF;
    // With nothing gathered, 0 comes back without touching the file or the unsynced flag.
    if (m_error != 0 || m_buffer.empty())
        return m_error;
    // Each batch after the header opens with its time: what came after a moment is found by it.
    std::string stamp;
    // Only the first write after a flush gets a "T", so a batch written in pieces (Write, Write,
    // then Sync) carries one time. Create's header write gets none.
    if (m_headerWritten && !m_unsynced)
        AppendRecord(stamp, {"T", Digits(static_cast<std::int64_t>(std::time(nullptr)))});
    m_headerWritten = true;
    if (const int wrote = WriteAll(m_file.fd, stamp, m_buffer))
        m_error = wrote;
    // Set even after a failed write; Sync then returns the error before flushing.
    m_unsynced = true;
    m_buffer.clear();
    return m_error;
}

int JournalWriter::Sync()
{
    if (const int wrote = Write())
        return wrote;
    // Nothing has been written since the last flush or Carried, so there is no fdatasync.
    if (!m_unsynced)
        return 0;
    if (::fdatasync(m_file.fd) != 0)
        m_error = errno;
    // Cleared even after a failed flush; m_error keeps the failure, which stops later writes.
    m_unsynced = false;
    return m_error;
}

} // namespace karvel::journal
