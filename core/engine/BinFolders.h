#pragma once

// The bins of a run as open folders: each is opened (or made) once under the destination's
// descriptor, never through a link, and its items are placed relative to it. A mask with
// seconds makes a bin per item, so only the most recently used stay open; a bin opened again
// must be the very folder it was.

#include "core/engine/transfer/SafeNames.h"

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <unordered_map>

namespace karvel {

class BinFolders final
{
public:
    // At most this many stay open, and never more than an eighth of the process's limit: the
    // batch and the folder walks need theirs.
    static constexpr std::size_t kMaxOpen = 64;

    explicit BinFolders(transfer::HeldFolderPtr destination);

    struct Opened
    {
        transfer::HeldFolderPtr folder; // nullptr when the bin may not be used (error says why)
        int error = 0;
        bool made = false; // made now (also made again after it was removed)
    };

    // The bin name, opened; made first when make is set or when it is gone since the run made or
    // found it. A link (ELOOP) or anything but a folder (ENOTDIR) standing there is never used,
    // nor a folder other than the one first opened under that name (ESTALE).
    Opened Open(const std::string& name, bool make);
    // The bin was found gone while in use (its items failed with ENOENT): made again (or the
    // folder made again for an earlier item), unless another entry took its name meanwhile.
    Opened Remake(const transfer::HeldFolderPtr& gone);
    // Lets go of the open bins that were removed meanwhile: the next Open makes them again. A
    // watch asks before each batch (some file systems refuse a new file in a removed folder
    // with EPERM, which tells nothing of why).
    void CloseRemoved();
    // The name of a bin this run opened, for the journal and the log ("" when unknown).
    std::string NameOf(const transfer::HeldFolder* folder) const;

    int Destination() const { return m_destination ? m_destination->fd.fd : -1; }

private:
    struct Bin
    {
        transfer::HeldFolderPtr folder; // nullptr while closed
        dev_t device = 0;
        ino_t inode = 0;
        bool known = false; // opened once: later opens must find the same folder
        std::list<std::string>::iterator use;
    };

    Opened OpenKnown(const std::string& name, Bin& bin, bool make);
    void Used(const std::string& name, Bin& bin);
    void CloseLeastUsed();

    transfer::HeldFolderPtr m_destination;
    std::unordered_map<std::string, Bin> m_bins;
    std::map<std::pair<dev_t, ino_t>, std::string> m_names; // every folder a bin's name stood for
    std::list<std::string> m_openOrder;                     // open bins, the most recently used first
    std::size_t m_open = 0;
    std::size_t m_maxOpen;
};

} // namespace karvel
