#pragma once

// Where a copy puts the file it replaces, so that no run destroys a file: the desktop's Trash
// of that file's own file system (the freedesktop.org layout, with its .trashinfo record, so a
// file manager shows and restores it), or where no Trash can be used there, a hidden folder
// of the destination: .karvel-replaced/<run id>/<bin>/. Every folder of those is checked
// first (TrashFolders) and held open: the file and its record go there by descriptor only.
// With no such place the old file is not replaced.

#include "core/engine/transfer/EntryCopy.h"
#include "core/engine/transfer/SafeNames.h"

#include <string>

namespace karvel::journal {

struct KeptFile
{
    std::string path; // where the old file goes (a full path, for the journal and the log)
    std::string info; // its .trashinfo; "" in the destination's hidden folder
    // Held from the reservation on; a kept file read back from a journal has none, and its
    // folders are found again from the paths and checked as when they were chosen.
    transfer::HeldFolderPtr folder{};     // the folder path names
    transfer::HeldFolderPtr infoFolder{}; // the folder info names
    transfer::HeldFolderPtr hiddenTop{};  // the destination, which holds the hidden folder
    std::string hiddenUnder{};            // folder below hiddenTop: .karvel-replaced/<run id>/<bin>
};

// The run a kept file belongs to: its destination, as the run opened it and as it names it.
struct KeepingRun
{
    transfer::HeldFolderPtr destination;
    std::string destinationPath;
    std::string runId;
};

// No Trash and no hidden folder passed the checks: nowhere safe to keep the old file. An
// error number of its own, beyond the system's, that the log tells in these words.
constexpr int kNoSafeKeptPlace = 0x10000;
constexpr const char* kNoSafeKeptPlaceText = "no safe place to keep the file it would replace";

// Chooses the place for the file now at target and reserves a free name there (the trash
// record is written now, the file moves with MoveToKept): 0, kNoSafeKeptPlace or the errno.
// targetPath names the target in the trash record; bin may hold folders below the bin
// ("K/kilo/sub"), kept as they are in the hidden folder.
int ReserveKeptPlace(const transfer::Place& target, const std::string& targetPath, const KeepingRun& run,
                     const std::string& bin, KeptFile& kept);

// The old file goes to its reserved place (never replacing anything there).
int MoveToKept(const transfer::Place& target, const KeptFile& kept);

// Gives up a reservation that was not used.
void ReleaseKeptPlace(const KeptFile& kept);

// Undo: the kept file back at target (never replacing), its trash record removed.
int RestoreKept(const KeptFile& kept, const transfer::Place& target);

} // namespace karvel::journal
