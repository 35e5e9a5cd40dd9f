#pragma once

// The folders an undo acts in, reached as the run reached them: the destination and each
// source opened once as the journal names them and checked to be the folders the run worked
// in, every bin opened one name at a time below the destination, following no link. An item
// is then named relative to its folder's descriptor, never by path.

#include "core/engine/journal/RunJournal.h"
#include "core/engine/transfer/EntryCopy.h"
#include "core/engine/transfer/SafeNames.h"

#include <map>
#include <string>
#include <vector>

namespace karvel::undo {

// Where an item stands: its folder held open and its own name, or why the folder is not reached.
struct ItemFolder
{
    transfer::HeldFolderPtr folder; // nullptr when not reached
    std::string name;
    std::string why;   // not reached: why, for a log line
    bool gone = false; // not reached because the folder is simply not there

    bool Ok() const { return folder != nullptr; }
    int Fd() const { return folder->fd.fd; }
    transfer::Place At() const { return {folder->fd.fd, ".", name, folder}; }
};

class UndoFolders final
{
public:
    // Opens the destination and the sources. False, with why, when the destination is not the
    // folder the run worked in (nothing may be undone); a source that is not is refused for
    // its own items only.
    bool Open(const journal::RunJournalContents& run, std::string& why);

    // The item at this path of the journal, in its bin or in its source folder.
    ItemFolder InBin(const std::string& to);
    ItemFolder InSource(const std::string& from);

    // Removes the bin (a name inside the destination) when empty; true when it went. exists
    // tells whether it stands (for a dry run).
    bool RemoveBin(const std::string& bin, bool dryRun, bool& exists);

    // The destination held open, or -1.
    int Destination() const { return m_destination.folder ? m_destination.folder->fd.fd : -1; }

private:
    struct Reached
    {
        transfer::HeldFolderPtr folder;
        std::string why;
        bool gone = false;
    };
    // A folder given by the user's path, checked against the identity the run recorded.
    Reached OpenRecorded(const std::string& path, const journal::FolderIdentity& recorded, bool format1,
                         const std::string& what);
    Reached OpenBin(const std::string& bin);

    std::string m_destinationPath; // without a trailing slash
    Reached m_destination;
    std::map<std::string, Reached> m_sources; // by path without a trailing slash
    std::map<std::string, Reached> m_bins;    // by name inside the destination
};

} // namespace karvel::undo
