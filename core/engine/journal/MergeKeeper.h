#pragma once

// A run's side of a copy merging into a folder that stood in the bin: each entry it deals with
// is recorded under the folder's item, and a file it replaces is kept (KeptFiles) as a loose
// file's is, its record on the disk before it moves.

#include "core/engine/NameClaims.h"
#include "core/engine/RunView.h"
#include "core/engine/journal/KeptFiles.h"
#include "core/engine/journal/RunJournal.h"
#include "core/engine/transfer/FolderTransfer.h"

#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace karvel::journal {

class MergeKeeper final : public transfer::MergeNotes
{
public:
    struct Run
    {
        RunView& view;
        JournalWriter& writer;
        NameClaims& placed; // full paths this run put there
        KeepingRun keeping;
        std::function<void()> sync;
        NameClash clash = NameClash::AsBefore;
        bool move = false; // the folder is moved (its entries go from their source)
    };

    // seq: the folder's record (0 without a journal); folder: the folder in its bin, opened now
    // following nothing (the files it replaces are named beneath it); to: its full path.
    MergeKeeper(Run run, std::int64_t seq, const transfer::Place& folder, std::string to, std::string bin);
    ~MergeKeeper() override;

    bool PutByThisRun(const std::string& inside) override;
    void Put(const std::string& inside, bool folder) override;
    void FoundInPlace(const std::string& inside) override;
    void Refused(const std::string& inside, int error) override;
    void Left(const std::string& inside) override;
    void Emptied(const std::string& inside, const struct stat& folder) override;
    void PutAs(const std::string& inside, const std::string& asAt) override;
    NameClash OnClash() const override { return m_run.clash; }
    int Reserve(const std::string& inside) override;
    void Commit() override;
    int PutAside(const std::string& inside) override;
    void TakeBack(const std::string& inside) override;
    KeepHooks HandOver(const std::string& inside) override;

private:
    void Note(InsideRecord entry);
    // An entry of the folder as a place beneath it ("a/b" inside: dir "a", name "b").
    transfer::Place Target(const std::string& inside) const;

    Run m_run;
    std::int64_t m_seq;
    std::string m_to;
    std::string m_bin;
    transfer::HeldFolderPtr m_folder;                  // nullptr when it could not be opened: nothing is replaced
    std::unordered_map<std::string, KeptFile> m_kept;  // reserved, by path inside
    std::unordered_map<std::string, KeptFile> m_aside; // moved there
};

} // namespace karvel::journal
