#pragma once

// The folders a run may keep a replaced file in, each checked before it is used and held open
// from then on: a folder that is a link, or that someone else owns or may write, is never used,
// so nobody can steer a kept file (or its trash record) anywhere else or read it there.
// Trash folders follow the freedesktop.org layout: the home Trash, then at the top of the
// file's own file system a shared sticky .Trash/<uid>, then .Trash-<uid>.

#include "core/engine/transfer/SafeNames.h"

#include <string>
#include <sys/types.h>

namespace karvel::journal {

// name inside parent as a folder of the running user's own: a real folder (not a link), owned
// by the running user and writable by nobody else; on file systems without owners (vfat,
// exFAT) as mounted. make: made 0700 when absent. nullptr when it is not such a folder.
transfer::HeldFolderPtr OwnFolderAt(int parent, const std::string& name, bool make);

// A Trash folder's two halves, checked and held, with its full path (for the journal and the
// log) and the folder its records name files relative to ("" for full paths).
struct TrashFolders
{
    transfer::HeldFolderPtr files;
    transfer::HeldFolderPtr info;
    std::string path;
    std::string relativeTo;
};

// The home Trash ($XDG_DATA_HOME/Trash), made when absent, when it lies on device.
bool OpenHomeTrash(dev_t device, TrashFolders& trash);

// The Trash at the top of the file system that holds folder, the top found by walking up from
// folder's descriptor: .Trash/<uid> when .Trash is a sticky folder, else .Trash-<uid>.
bool OpenTopTrash(int folder, TrashFolders& trash);

// The Trash at path again, as a journal names it, checked as when it was chosen (never made).
bool ReopenTrash(const std::string& path, TrashFolders& trash);

// The home trash: $XDG_DATA_HOME/Trash (default ~/.local/share/Trash).
std::string HomeTrash();

} // namespace karvel::journal
