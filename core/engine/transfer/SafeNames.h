#pragma once

// Names under folders the run opened, following nothing: every name below a source or the
// destination is resolved here, one name at a time relative to a descriptor, so that whoever
// else may write in those folders cannot steer the run through a link or a swapped folder.

#include "core/engine/transfer/UniqueFd.h"

#include <fcntl.h>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

namespace karvel::transfer {

// A folder held open, with what it was when opened: a bin, a source, a folder of a merge.
struct HeldFolder
{
    UniqueFd fd;
    dev_t device = 0;
    ino_t inode = 0;
    // Ours and without a default ACL when held: what is made in it gets no ACL from it (only
    // its owner may give it one), so a copy need not take one off.
    bool passesNoAcl = false;
};
using HeldFolderPtr = std::shared_ptr<const HeldFolder>;

// Opens a folder path the user gave (a source, the destination) once, as given: the path
// itself may pass links, it is the user's. O_PATH unless flags say otherwise. -1 with errno.
int OpenGivenFolder(const std::string& path, int flags = O_RDONLY);

// Opens the folder name (one name, no "/") directly inside dir, never through a link: a link
// or anything but a folder there fails with ENOTDIR (ELOOP for a link). -1 with errno.
int OpenFolderAt(int dir, const std::string& name, int flags = O_RDONLY);

// Opens relative (any number of names) beneath dir, following no link and never leaving dir.
// -1 with errno (ELOOP for a link on the way, EXDEV for a way out).
int OpenBeneath(int dir, const std::string& relative, int flags, mode_t mode = 0);

// Makes the folder name inside dir, or finds the one there, and opens it, following nothing.
// made tells which. -1 with errno (ENOTDIR/ELOOP when a link or a file stands there).
int OpenOrMakeFolder(int dir, const std::string& name, mode_t mode, bool& made);

// The same as a held folder; nullptr with error set.
HeldFolderPtr HoldFolder(int fd, int& error);

// Whether st is the folder held.
bool SameFolder(const HeldFolder& folder, const struct stat& st);

// Whether the folder held was removed since it was opened (its last name gone): nothing new
// can be named in it (ENOENT; ext4 refuses an unnamed file there with EPERM).
bool FolderRemoved(const HeldFolder& folder);

// Whether the file system that holds fd keeps an owner and modes per entry: vfat, exFAT and
// NTFS do not (every entry shows the mount's), so no owner or mode there tells anything.
bool KeepsOwners(int fd);

// The run whose hidden names this process makes: a journal's id, or a stand-in when there is
// none. Set once at the start of a run or an undo.
void SetHiddenNameRun(const std::string& runId);
const std::string& HiddenNameRun();

// A hidden name nobody can guess, for an entry that is not yet complete:
// .karvel-<run id>-<16 random hex digits>.part. Always made with O_EXCL or mkdirat: a name
// already there is never adopted, another is chosen.
std::string NewHiddenName();

// The run id of one of our hidden names; nullopt for any other name.
std::optional<std::string> HiddenNameRunOf(const std::string& name);

} // namespace karvel::transfer
