#pragma once

// A run's side of its journal: opens it at the start (or says once why there is none), writes
// a record for each item as the run takes it, and puts the records on the disk in step with
// the run's batches: before a batch's renames, before a moved source is removed and before a
// replaced file is put aside. A replacing copy keeps the old file here too (KeptFiles).

#include "core/engine/RunFolders.h"
#include "core/engine/RunView.h"
#include "core/engine/SieveJob.h"
#include "core/engine/TransferBatch.h"
#include "core/engine/journal/KeptFiles.h"
#include "core/engine/journal/MergeKeeper.h"
#include "core/engine/journal/RunJournal.h"
#include "core/engine/transfer/FileMove.h"
#include "core/system/FileServices.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unordered_set>
#include <vector>

namespace karvel::journal {

class RunRecorder final
{
public:
    explicit RunRecorder(RunView& view) : m_view(view) {}

    // Opens the run's journal, older ones pruned first; wires the batch's flushes to it.
    // folders: the job's folders as the run opened them (their identities go on record).
    void Start(const SieveJob& job, TransferBatch& batch, const RunFolders& folders);
    bool Journaling() const { return m_writer.Ok(); }
    // The journal's id ("" without one).
    std::string JournalId() const { return m_writer.Ok() ? m_writer.Id() : std::string(); }

    void BinMade(const std::string& name);

    // A file copied through the batch. An identical file already there is left (foundInPlace);
    // a file the user may not write is refused; another file of that name is kept aside.
    // 0 or the errno, as the batch's own calls.
    int CopyFile(const std::string& from, const std::string& to, const std::string& bin, TransferBatch& batch,
                 bool& foundInPlace);
    int MoveFile(const std::string& from, const std::string& to, const Attributes& source, TransferBatch& batch);
    // The same on places relative to open directories, for a source the run has just looked at
    // (source): fromPath and toPath name them in the journal. The source is not looked at again;
    // the target once, for a copy (what stands there decides found in place, kept or refused).
    int CopyFile(const transfer::Place& from, const transfer::Place& to, const struct stat& source,
                 const std::string& fromPath, const std::string& toPath, const std::string& bin, TransferBatch& batch,
                 bool& foundInPlace);
    int MoveFile(const transfer::Place& from, const transfer::Place& to, const struct stat& source,
                 const std::string& fromPath, const std::string& toPath, TransferBatch& batch);

    // Around a folder's transfer: its record (on the disk with its batch's, before anything of
    // it changes), then what came of it: the folder that stood there, or the copy it staged.
    // A copy into a folder that stands in the bin gets merge notes (Merging), which keep the
    // files it replaces and record each entry it deals with.
    // from and to are looked at relative to their folders; fromPath and toPath name them.
    std::int64_t BeginFolder(const transfer::Place& from, const transfer::Place& to, const std::string& fromPath,
                             const std::string& toPath, bool move, const std::string& bin);
    transfer::MergeNotes* Merging() { return m_merge.get(); }
    void EndFolder(std::int64_t seq, const transfer::Place& to, const std::string& toPath, bool done,
                   const TransferBatch& batch);

    // The batch's failures: those items did not go through after all.
    void BatchFlushed(const std::vector<TransferBatch::Failure>& failures);
    // Copies that failed when the batch settled its copy worker: the batch goes on.
    void ItemsFailed(const std::vector<TransferBatch::Failure>& failures);
    // The journal's last records on the disk.
    void Finish();

private:
    std::int64_t Record(ItemRecord item);
    // source: the folder as just looked at; merging: a folder of that name stands at to.
    std::int64_t RecordFolder(const std::string& from, const std::string& to, bool move, const struct stat& source,
                              bool merging);
    // Where a copy's target is taken: a file this run did not put there is found in place
    // (return "" with foundInPlace), refused, or kept aside at the flush (the hooks are set).
    int BeforeReplacing(const transfer::Place& from, const transfer::Place& target, const struct stat& old,
                        const std::string& to, const std::string& bin, ItemRecord& item, KeptFile& kept,
                        std::function<int()>& beforeName, std::function<void()>& nameFailed, bool& foundInPlace);
    // Stages the copy with the hooks that keep a replaced file; 0 or the errno.
    using StageCopy = std::function<int(std::function<int()>, std::function<void()>)>;
    // A copy either way: its target looked at once (found in place, refused, or kept aside).
    int JoinCopy(const transfer::Place& from, const transfer::Place& to, const std::string& fromPath,
                 const std::string& toPath, const std::string& bin, TransferBatch& batch, bool& foundInPlace,
                 const StageCopy& stage);
    // The copy's record once the batch took it.
    void CopyJoined(TransferBatch& batch, ItemRecord item, const KeptFile& kept, const std::string& bin);
    void MoveJoined(TransferBatch& batch, const std::string& from, const std::string& to, const Identity& renamed);
    // Where this run keeps the files it replaces.
    KeepingRun Keeping() const;
    std::string Absolute(const std::string& path) const;
    void Sync();
    void Warn(const std::string& text);

    RunView& m_view;
    RunFolders m_folders;
    JournalWriter m_writer;
    std::string m_id; // names the hidden folder of kept files even without a journal
    std::string m_destination;
    std::string m_workingDirectory; // the journal keeps full paths: an undo may start anywhere
    bool m_warned = false;
    std::unordered_set<std::string> m_placed; // targets this run put there
    std::unique_ptr<MergeKeeper> m_merge;     // of the folder being copied, when it merges
    bool m_folderPlaced = false;              // the folder being copied is new in its bin
};

} // namespace karvel::journal
