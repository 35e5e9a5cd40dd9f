#pragma once

// Where a copy puts the file it replaces, so that no run destroys a file: the desktop's Trash
// of that file's own file system (the freedesktop.org layout, with its .trashinfo record, so a
// file manager shows and restores it), or where no Trash can be made there, a hidden folder
// of the destination: .karvel-replaced/<run id>/<bin>/.

#include <string>

namespace karvel::journal {

struct KeptFile
{
    std::string path; // where the old file goes
    std::string info; // its .trashinfo; "" in the destination's hidden folder
};

// Chooses the place for the file now at target and reserves a free name there (the trash
// record is written now, the file moves with MoveToKept): 0 or the errno. bin may hold
// folders below the bin ("K/kilo/sub"), kept as they are in the hidden folder.
int ReserveKeptPlace(const std::string& target, const std::string& destination, const std::string& runId,
                     const std::string& bin, KeptFile& kept);

// The old file goes to its reserved place (never replacing anything there).
int MoveToKept(const std::string& target, const KeptFile& kept);

// Gives up a reservation that was not used.
void ReleaseKeptPlace(const KeptFile& kept);

// Undo: the kept file back at target (never replacing), its trash record removed.
int RestoreKept(const KeptFile& kept, const std::string& target);

// The home trash: $XDG_DATA_HOME/Trash (default ~/.local/share/Trash).
std::string HomeTrash();

} // namespace karvel::journal
