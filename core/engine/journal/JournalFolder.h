#pragma once

// The journal folder's own rules, shared by the writer and the readers: which folder is safe
// to keep journals in, and the lock a run holds on its journal while it goes on.

#include <string>

namespace karvel::journal {

// The file name of a journal.
std::string JournalFileName(const std::string& id);

// Opens the journal id inside the opened journal folder, following no link: -1 with errno
// (EINVAL for an id that is not one plain name, or for anything but a regular file there).
int OpenJournalFile(int folder, const std::string& id, int flags);

// Whether another open journal holds the lock (a run or an undo going on). fd stays unlocked.
bool HeldByAnother(int fd);

// Takes the exclusive lock; wait false gives up (EWOULDBLOCK) when a run or an undo holds it
// (a reader's brief look is waited out). 0 or the errno.
int LockExclusive(int fd, bool wait);

} // namespace karvel::journal
