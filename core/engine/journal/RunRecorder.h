#pragma once

// A run's side of its journal: opens it at the start (or says once why there is none), writes
// a record for each item as the run takes it, and puts the records on the disk in step with
// the run's batches: before a batch's renames, before a moved source is removed and before a
// replaced file is put aside. A replacing copy keeps the old file here too (KeptFiles).

#include "core/engine/NameClaims.h"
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
    // watch: the journal marks the run as a watch.
    void Start(const SieveJob& job, TransferBatch& batch, const RunFolders& folders, bool watch = false);
    bool Journaling() const { return m_writer.Ok(); }
    // The journal's id ("" without one).
    std::string JournalId() const { return m_writer.Ok() ? m_writer.Id() : std::string(); }

    void BinMade(const std::string& name);

    // Tells a copy this run made of an item before it changed (a watch's): the new copy
    // replaces it, keeping it in the Trash. there: what stands at the item's name in its bin.
    using EarlierCopy = std::function<bool(const transfer::Place& from, const struct stat& there)>;
    void SetEarlierCopy(EarlierCopy earlier) { m_earlierCopy = std::move(earlier); }
    // The names this run claimed end: a watch's batches each start from what the bins hold.
    void ForgetClaims() { m_claims.Clear(); }

    // What came of a file or folder the run puts in its bin: taken (staged, or found in place),
    // left in its source by the user's choice, or refused (error). settle: an earlier item of
    // the run holding its name waits in the batch: flush it, then ask again. keptAs: the free
    // name it took (keep both).
    struct Placed
    {
        int error = 0;
        bool foundInPlace = false;
        bool left = false;
        bool settle = false;
        std::string keptAs;
    };

    // A file through the batch, relative to open directories, for a source the run has just
    // looked at (source): fromPath and toPath name them in the journal. The target is looked
    // at once for a copy (and for a move only where a name is taken or the user chose what
    // happens then); what stands there and the user's choice decide (transfer::DecideName).
    Placed CopyFile(const transfer::Place& from, const transfer::Place& to, const struct stat& source,
                    const std::string& fromPath, const std::string& toPath, const std::string& bin,
                    TransferBatch& batch);
    Placed MoveFile(const transfer::Place& from, const transfer::Place& to, const struct stat& source,
                    const std::string& fromPath, const std::string& toPath, const std::string& bin,
                    TransferBatch& batch);
    // A folder's place decided before its transfer: to and toPath change when it keeps both;
    // an item of its name the user chose to replace is reserved a kept place, and goes there
    // with PutAsideForFolder once the folder's record is on the disk.
    Placed PlaceFolder(const transfer::Place& from, transfer::Place& to, std::string& toPath, bool move,
                       const std::string& bin);
    int PutAsideForFolder(const transfer::Place& to, TransferBatch& batch);
    // A file whose name another program took between its decision and its flush, decided
    // again by the same rule (nothing of this run holds the name); its record tag corrected
    // on the disk before the batch names it.
    TransferBatch::Retake Retake(const transfer::Place& from, const transfer::Place& to, const std::string& fromPath,
                                 const std::string& toPath, const std::string& bin, bool move,
                                 const struct stat* staged, std::int64_t tag);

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
    // The decision for an item at to, as the user chose (there: what stands at to, looked at).
    transfer::NameDecision Decide(const transfer::Place& from, const transfer::Place& to, const std::string& toPath,
                                  bool move, bool folder, const struct stat* there) const;
    // The decision carried out as far as the record goes: a kept place reserved (with the hooks
    // that put the old item aside at the flush), the free name found (to and item.to change),
    // or what came of it. False when the item goes no further (placed says why).
    bool Prepare(const transfer::NameDecision& decision, transfer::Place& to, const std::string& bin, bool folder,
                 ItemRecord& item, KeptFile& kept, std::function<int()>& beforeName, std::function<void()>& nameFailed,
                 Placed& placed);
    // The next name keep both may take: nothing there, and no earlier item's. "" with error.
    std::string FreeName(const transfer::Place& to, const std::string& toPath, bool folder, int& error) const;
    // The item's record once the batch took it.
    void Joined(TransferBatch& batch, const transfer::Place& from, ItemRecord item, const KeptFile& kept,
                const std::string& bin, const Identity& renamed);
    // Whether an item of a later source may come to the name this one took: not where it is
    // of the last source and took its own name in a bin that tells case apart. Names within
    // one source differ, and the name on the disk speaks for it once its batch is flushed.
    bool LaterSourceMayMeet(const transfer::Place& from, const ItemRecord& item) const;
    // Where this run keeps the files it replaces.
    KeepingRun Keeping() const;
    std::string Absolute(const std::string& path) const;
    void Sync();
    void Write(); // without the flush: the batch's carries it
    void TellWriteFailed(int error);
    void Warn(const std::string& text);

    RunView& m_view;
    RunFolders m_folders;
    JournalWriter m_writer;
    std::string m_id; // names the hidden folder of kept files even without a journal
    std::string m_destination;
    std::string m_workingDirectory; // the journal keeps full paths: an undo may start anywhere
    bool m_warned = false;
    NameClaims m_claims;                     // names this run put in its bins, or is about to
    bool m_foldsCase = false;                // the destination tells names apart without case
    NameClash m_clash = NameClash::AsBefore; // what happens when a name is taken
    KeptFile m_folderKept;                   // what the folder being placed replaces, reserved
    std::unique_ptr<MergeKeeper> m_merge;    // of the folder being copied, when it merges
    bool m_folderPlaced = false;             // the folder being copied is new in its bin
    EarlierCopy m_earlierCopy;
};

} // namespace karvel::journal
