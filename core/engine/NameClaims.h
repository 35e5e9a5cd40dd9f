#pragma once

// The names this run put into its bins, or is about to: an item waiting in a batch holds its
// name as surely as one on the disk, so that the run ends as if its items were placed one
// after the other. Names compare as the destination compares them: it may fold case.

#include "core/engine/transfer/NameTaken.h"

#include <cstdint>
#include <string>
#include <unordered_map>

namespace karvel {

class NameClaims final
{
public:
    // Whether names in the folder open as fd are told apart without regard to case (a FAT,
    // exFAT or NTFS volume, an SMB share, or a case-folding folder of ext4 or F2FS).
    static bool FoldsCase(int fd);
    void SetFoldsCase(bool folds) { m_folds = folds; }

    struct Found
    {
        transfer::Claim claim = transfer::Claim::None;
        bool pending = false; // the claiming item still waits for its batch's flush
    };
    // path: the item's full path in its bin.
    Found Find(const std::string& path) const;
    // lasting: held for the whole run (a copy replaces what the run copied, its source holding
    // it); otherwise only until the flush puts the name on the disk, where it speaks for itself.
    void Add(const std::string& path, transfer::Claim claim, bool lasting = true);
    // The batch was flushed: what it held is on the disk now.
    void Flushed();
    // Every claim ends: what the run put in its bins so far is simply what stands there.
    void Clear()
    {
        m_claims.clear();
        m_waiting.clear();
    }

private:
    std::string Key(const std::string& path) const;

    struct Entry
    {
        transfer::Claim claim;
        std::uint64_t flushes; // the flush count when it was claimed
    };
    std::unordered_map<std::string, Entry> m_claims;
    std::unordered_map<std::string, transfer::Claim> m_waiting; // claims that end with the flush
    std::uint64_t m_flushes = 0;
    bool m_folds = false;
};

} // namespace karvel
