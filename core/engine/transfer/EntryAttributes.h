#pragma once

// What a new entry takes over from the one it copies besides its bytes: owner and group,
// permission bits and extended attributes (user tags, ACLs). Set-id bits and security
// attributes stay only on an entry whose owner and group were kept: a setuid program of one
// user must never come out as another user's (root's) setuid program.

#include <sys/stat.h>
#include <sys/types.h>

namespace karvel::transfer {

// Gives target the owner and group of source wherever this process may set them (all of it as
// root, the group alone where the user belongs to it), as mv and cp -a do. Returns the
// permission bits the target is to have: the source's, without the set-user-id and
// set-group-id bits when owner or group could not be kept.
mode_t KeepOwner(int target, const struct stat& source);
// The same, also telling whether owner and group were kept, and (now) the target's status
// after it (st_mode all ones where it could not be read); a target that has them already (a
// file made by the source's owner) costs one look and no change.
mode_t KeepOwner(int target, const struct stat& source, bool& kept, struct stat& now);

// The same for an entry that cannot be opened (a link, a fifo, a device node), by name.
mode_t KeepOwnerAt(int directory, const char* name, const struct stat& source);

// True when target now has the owner and group of source.
bool OwnerKept(int target, const struct stat& source);

// Carries the user.* attributes and the POSIX ACLs of the open source to the open target, and
// security.* and trusted.* when ownerKept. An ACL the target inherited from its folder and the
// source does not have is dropped. A target that takes no attributes keeps the entry: these
// are carried as far as the file system goes, never a reason to fail.
// A target that is no folder never holds a default ACL, so none is taken off it; one whose
// folder passes none on (inherits false) has no access ACL to take off either. Returns whether
// a folder target may pass an ACL on to what is made in it (it kept or took a default ACL).
bool KeepExtendedAttributes(int source, int target, bool ownerKept, bool targetIsFolder = true, bool inherits = true);

} // namespace karvel::transfer
