#pragma once

// The journal folder's own rules, shared by the writer and the readers: which folder is safe
// to keep journals in, and the lock a run holds on its journal while it goes on.

#include <string>
#include <string_view>

namespace karvel::journal {

// The file name of a journal.
std::string JournalFileName(const std::string& id);

// A run's warning that it keeps no journal, and how every such warning begins.
inline constexpr std::string_view kNoJournalWarningStart = "No run journal (";
std::string NoJournalWarning(const std::string& why);

// Why a run started now would keep no journal, "" when it would keep one. Makes the journal
// folder where it is missing, as the run would.
std::string JournalFolderProblem();

// A run's log is kept beside its journal, as <id>.log.
std::string RunLogFileName(const std::string& id);
// Makes the run's log file in the opened journal folder: a new file (never one that was
// there), following no link, owner-only, for appending. -1 with errno.
int MakeRunLogFile(int folder, const std::string& id);
// Opens a run's log for reading, following no link; a regular file only. -1 with errno.
int OpenRunLogFile(int folder, const std::string& id);
// The whole of an open journal or log file, from its start; false when a read failed.
bool ReadWholeFile(int fd, std::string& text);

// Opens the journal id inside the opened journal folder, following no link: -1 with errno
// (EINVAL for an id that is not one plain name, or for anything but a regular file there).
int OpenJournalFile(int folder, const std::string& id, int flags);

// Whether another open journal holds the lock (a run or an undo going on). fd stays unlocked.
bool HeldByAnother(int fd);

// Takes the exclusive lock; wait false gives up (EWOULDBLOCK) when a run or an undo holds it
// (a reader's brief look is waited out). 0 or the errno.
int LockExclusive(int fd, bool wait);

} // namespace karvel::journal
