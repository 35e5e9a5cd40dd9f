#pragma once

// The journal of one run: what it was asked to do, then what it did to each item, so that it
// can be taken back. One file per run in the journal folder, which must be the user's own and
// closed to others. Records are gathered in memory and written with one flush per batch of the
// run (Sync), never one per item. A run holds its journal locked while it goes on.

#include "core/engine/SieveJob.h"
#include "core/engine/transfer/UniqueFd.h"

#include <cstdint>
#include <initializer_list>
#include <set>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

namespace karvel::journal {

// What the run put at a place, as it can be told again later.
struct Identity
{
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedSec = 0;
    std::int64_t modifiedNsec = 0;

    static Identity Of(const struct stat& st);
    bool SameTimeAndSize(const struct stat& st) const;
    bool Matches(const struct stat& st) const; // inode, size and time (a folder: its inode)
};

enum class ItemOutcome
{
    Placed,       // the run put it there
    FoundInPlace, // an identical file stood there already: left as it was
    Replaced,     // put there; the old file of that name was kept at keptAt
    Merged,       // a folder put into a folder of that name that stood there already
};

// One entry a copy merging into a folder that stood in the bin dealt with, by its path inside
// that folder.
struct InsideRecord
{
    enum class Kind
    {
        FilePut,       // a file that was not there
        FolderMade,    // a folder that was not there
        FoundInPlace,  // an identical file stood there: left
        Replaced,      // the old file of that name kept at keptAt
        FilePutAs,     // a file put beside the one of its name, under a free name (inside); fromName its own
        FolderEmptied, // a moved folder's source folder, emptied and removed: its mode and modification time
    };
    Kind kind = Kind::FilePut;
    std::string inside;
    std::string keptAt;
    std::string keptInfo;
    std::string fromName;
    std::uint32_t mode = 0;
    std::int64_t modifiedSec = 0;
    std::int64_t modifiedNsec = 0;

    static InsideRecord Of(Kind kind, std::string inside)
    {
        InsideRecord entry;
        entry.kind = kind;
        entry.inside = std::move(inside);
        return entry;
    }
};

struct ItemRecord
{
    std::int64_t seq = 0;
    bool folder = false;
    bool move = false;
    std::string from; // full paths
    std::string to;
    Identity identity;            // a folder's is its source's until its completion record says what it became
    bool identityOfTarget = true; // false for a folder whose completion record a kill or cut took away
    ItemOutcome outcome = ItemOutcome::Placed;
    std::string keptAt;               // the replaced file, in a Trash or the destination's hidden folder
    std::string keptInfo;             // its .trashinfo, "" outside a Trash
    bool failed = false;              // did not go through after all
    std::vector<InsideRecord> inside; // a merged copy's entries, in the order it took them
    std::int64_t time = 0;            // of its batch (seconds since the epoch): the run's start before the first
};

// The folder that stood at a path the run was given (0, 0: not known, as in format 1).
struct FolderIdentity
{
    std::uint64_t device = 0;
    std::uint64_t inode = 0;

    bool Known() const { return inode != 0; }
};

struct RunHeader
{
    std::int64_t time = 0; // seconds since the epoch
    std::string version;
    SieveJob job;
    FolderIdentity destination;          // as the run opened it
    std::vector<FolderIdentity> sources; // in the job's order
    bool watch = false;                  // a watch: it took items as they arrived
};

struct RunJournalContents
{
    std::string id;
    std::string path;
    bool readable = false; // the header was read
    RunHeader header;
    std::vector<ItemRecord> items;      // in the order the run took them
    std::vector<std::string> bins;      // made by the run, names inside the destination
    std::vector<std::int64_t> binTimes; // of each bin's batch, as ItemRecord::time
    std::set<std::int64_t> undone;      // items an undo has taken back (or found back)
    bool undoFinished = false;
    std::int64_t bytes = 0;
    std::int32_t itemsDone = 0; // items recorded, less those that failed after all
    int format = 0;
    std::vector<std::int64_t> damagedLines; // lines (from 1) that fail their check amid sound ones
    bool running = false;                   // its run (or an undo) holds it locked
    std::int64_t owner = -1;                // the journal file's uid
    std::string problem;                    // why it could not be read, for a log line ("" if it could)
    std::int64_t lastBatchTime = 0;         // the time record read last (the header's before any)
};

// $XDG_STATE_HOME/karvel/runs (default ~/.local/state/karvel/runs); "" when no home is known.
std::string JournalFolder();

// Opens the journal folder when it is a real folder (not a link) owned by the running user
// with mode 0700; with make, made so (with its missing parents) where absent. -1 otherwise,
// with why ("" when it is simply absent).
int OpenJournalFolder(const std::string& folder, bool make, std::string& why);

// The journals in folder, newest first (ids only).
std::vector<std::string> ListJournalIds(const std::string& folder);
std::string JournalPath(const std::string& folder, const std::string& id);

// Keeps the newest keep journals within maxBytes together; the older ones go. A journal whose
// run still goes on is never removed; a run's kept log goes with its journal.
void PruneJournals(const std::string& folder, std::size_t keep, std::int64_t maxBytes);

// True while the run (or an undo) of that journal holds it locked.
bool RunStillGoing(const std::string& folder, const std::string& id);

// What the journal folder tells of a run: whether its journal is there and the running
// user's own, and whether the run still goes on (RunStillGoing).
struct RunStanding
{
    bool ours = false;
    bool going = false;
};
RunStanding LookUpRun(const std::string& folder, const std::string& id);

// withItems false reads the header and counts the items (for a history) without keeping them.
RunJournalContents ReadRunJournal(const std::string& folder, const std::string& id, bool withItems = true);

class JournalWriter final
{
public:
    // A new journal in folder (made, owner-only, where missing), its header written and on
    // the disk, locked until the writer goes: 0 or the errno (Problem says why).
    int Create(const std::string& folder, const RunHeader& header);
    // An existing journal, for the records of an undo, locked: EWOULDBLOCK while its run goes
    // on. What a cut tore after its last sound line goes first; nothing else is ever cut.
    int Append(const std::string& folder, const std::string& id);
    // The journal as Append found it.
    RunJournalContents Contents() const;

    bool Ok() const { return m_file.Ok() && m_error == 0; }
    const std::string& Id() const { return m_id; }
    int Error() const { return m_error; }
    // Why Create or Append failed, for a log line.
    const std::string& Problem() const { return m_problem; }

    std::int64_t NextSeq() { return m_nextSeq++; }
    void AddItem(const ItemRecord& item);
    void AddIdentity(std::int64_t seq, const Identity& identity);
    void AddInside(std::int64_t seq, const InsideRecord& entry);
    void AddFailed(std::int64_t seq);
    void AddBin(const std::string& name);
    void AddUndone(std::int64_t seq);
    void AddUndoFinished();
    bool HasPending() const { return !m_buffer.empty(); }
    std::size_t Gathered() const { return m_buffer.size(); }

    // Writes what is gathered and puts it on the disk. 0, or the errno of the first failure,
    // after which the journal takes no more.
    int Sync();
    // Only writes it: a flush of the journal's file system (syncfs) puts it on the disk, after
    // which Carried says so.
    int Write();
    void Carried() { m_unsynced = false; }

private:
    void Add(std::initializer_list<std::string_view> fields);

    int Fail(int error, const std::string& where);

    transfer::UniqueFd m_file;
    std::string m_id;
    std::string m_folder;
    std::string m_problem;
    std::string m_found; // the text Append read
    bool m_headerWritten = false;
    bool m_unsynced = false; // written since the last flush
    std::string m_buffer;
    std::int64_t m_nextSeq = 1;
    int m_error = 0;
};

} // namespace karvel::journal
