#pragma once

// Copies and moves of files that reach the disk together, in batches. A file's data goes into
// a file nobody sees yet; at the batch's flush the data of all its files is put on the disk
// with one flush per file system, then the files get their names, one more flush puts the
// names there, and only then do the moved files' sources go. A power cut at any moment so
// leaves each file whole in its source or in its bin, and never a name on missing data. A
// flush per file waits for the disk once per file: small files then took ten times as long.

#include "core/engine/CopyWorker.h"
#include "core/engine/transfer/FileMove.h"
#include "core/engine/transfer/FolderTransfer.h"
#include "core/engine/transfer/StagedTree.h"
#include "core/engine/transfer/UniqueFd.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <tuple>
#include <vector>

namespace karvel {

class TransferBatch final : public transfer::FolderStaging
{
public:
    struct Failure
    {
        std::string source;
        int error;         // errno, or transfer::kUnnamedFailure
        std::int64_t size; // bytes of the file that did not arrive after all
        bool move;
        std::int64_t tag;    // the caller's tag of the item (TagLast, BeginFolder): its journal record
        bool folder = false; // a folder item (source its path): one failure for all its parts
        bool left = false;   // not a failure: its name was taken at the flush and the user chose to leave it
    };

    // A loose item's name found taken at the flush that was free when it joined (another
    // program took it meanwhile): it is decided again, and this says what comes of it.
    struct Retake
    {
        int error = 0;                   // fails it (a move's source stays)
        bool left = false;               // stays in its source by the user's choice
        bool foundInPlace = false;       // the same file stands there now: nothing more to do
        std::string name;                // the name it takes instead (keep both)
        std::function<int()> beforeName; // puts what stands there aside first (replace)
        std::function<void()> nameFailed;
        std::int64_t tag = 0; // its record now (corrected on the disk already)
    };
    // staged: what a copy (or a move across) puts there; nullptr for a rename.
    using NameTakenAtFlush = std::function<Retake(const transfer::Place& from, const transfer::Place& to, bool move,
                                                  const struct stat* staged, std::int64_t tag)>;
    void SetNameTakenAtFlush(NameTakenAtFlush ask) { m_nameTaken = std::move(ask); }

    TransferBatch();
    ~TransferBatch() override;
    TransferBatch(const TransferBatch&) = delete;
    TransferBatch& operator=(const TransferBatch&) = delete;

    // Stages a copy of the file (replacing a file of that name at the flush, atomically):
    // 0 when staged, the errno otherwise. beforeName, when given, runs at the
    // flush just before the copy is named (a replaced file is put aside then); its errno
    // fails the item. nameFailed runs when the copy then cannot be named (to put it back).
    int Copy(const std::string& source, const std::string& target, std::function<int()> beforeName = nullptr,
             std::function<void()> nameFailed = nullptr);
    // Moves the file: a rename on one file system; across file systems its copy is staged and
    // the source goes after the flush. 0 when renamed or staged, the errno otherwise, with both
    // entries as they were. Never replaces a file at the target; a twin there (what a move cut
    // short leaves) only lets the source go, after the flush.
    // size: the file's bytes as the run counted them, given back if a deferred rename fails.
    int Move(const std::string& source, const std::string& target, std::int64_t size = 0);

    // With a journal, a rename on one file system waits for the flush too, so that the
    // batch's journal records reach the disk (SetJournal) before any of its renames.
    void SetDeferRenames(bool defer) { m_deferRenames = defer; }
    // A deferred rename that finds its target's folder gone asks this to make it again: the
    // folder made again, and the rename is tried once more there; nullptr when it was not.
    using RemakeFolder = std::function<transfer::HeldFolderPtr(const transfer::HeldFolderPtr&)>;
    void SetRemakeFolder(RemakeFolder remake) { m_remakeFolder = std::move(remake); }
    // The run's journal, whose records of a batch reach the disk before any of its names:
    // write puts them in the journal's file, sync puts them on the disk. Where the batch wrote
    // to the journal's file system (device), the one flush of its data carries them too.
    struct Journal
    {
        std::function<void()> write;
        std::function<void()> sync;
        std::function<void()> carried; // that flush put what write wrote on the disk
        dev_t device = 0;
    };
    void SetJournal(Journal journal) { m_journal = std::move(journal); }
    // What the last staged Copy or Move puts at its target (the unnamed file, or the twin);
    // false for a rename, which keeps the source's own identity.
    bool LastStaged(struct stat& st) const;
    // Whether the last Copy or Move joined the batch (staged, or a rename waiting for it).
    bool LastCallJoined() const { return m_lastStaged; }
    // Tags what the last Copy or Move joined to the batch: its failures carry the tag.
    void TagLast(std::int64_t tag);

    // The same on places relative to open directories, for a source whose attributes the
    // caller has just read (links not followed): they are not read again. A move whose source
    // and bin lie on different file systems (told by the bin's device, looked up once per bin)
    // tries no rename, and looks at its target once.
    // replace: the copy may take the place of a file at its name (one this run put there, or
    // one beforeName puts aside); otherwise a file found there at the flush fails it.
    // A move's beforeName puts aside what it replaces, as a copy's does.
    int Copy(const transfer::Place& from, const transfer::Place& to, const struct stat& source, bool replace = true,
             std::function<int()> beforeName = nullptr, std::function<void()> nameFailed = nullptr);
    int Move(const transfer::Place& from, const transfer::Place& to, const struct stat& source,
             std::function<int()> beforeName = nullptr, std::function<void()> nameFailed = nullptr);

    // With two copy workers (CopyWorkerCount), the copies staged by the two calls above get
    // their metadata on a second thread. Settle waits for it and returns, in order, the copies
    // that failed there (dropped from the batch, a move's source whole). Flush settles first.
    std::vector<Failure> Settle();

    // A folder item's transfer (ShellCopy with this batch as its staging) goes between these:
    // what it stages joins the batch as that folder, and what fails of it at a flush comes
    // back once, as a Failure with folder set and source the given path. failedNow: the item
    // failed already, and nothing more is told of it. EndFolder says whether a failure of it
    // was told already (by a flush that fell amid the folder).
    void BeginFolder(const std::string& source, std::int64_t tag);
    bool EndFolder(bool failedNow);
    // Whether the folder item just ended left anything waiting in the batch, and the root of
    // the whole copy it staged, if it staged one: what the item becomes.
    bool FolderJoined() const { return m_folderJoined; }
    bool FolderStagedRoot(struct stat& st) const;
    // A folder whose parts outgrow a batch asks for a flush amid it (the run's, which logs and
    // records what failed).
    void SetFlushDue(std::function<void()> flush) { m_flushDue = std::move(flush); }

    void BeforeChange() override;
    void SettleName(int toParent, const std::string& name) override;
    int AddTree(std::unique_ptr<transfer::StagedTree> tree) override;
    int AddFileMove(const std::shared_ptr<const transfer::FolderPair>& folders, const char* name,
                    const struct stat& source, const char* as = nullptr,
                    transfer::MergeNotes::KeepHooks keep = {}) override;
    void AddFolderRemoval(const std::shared_ptr<const transfer::FolderPair>& folders, const char* name,
                          bool mayStay = false) override;
    int AddFileCopy(const std::shared_ptr<const transfer::FolderPair>& folders, const char* name,
                    const struct stat& source, bool replace, transfer::MergeNotes::KeepHooks keep,
                    const char* as = nullptr) override;
    void AddFolderSettle(const std::shared_ptr<const transfer::FolderPair>& folders, const char* name, mode_t mode,
                         const timespec (&times)[2]) override;

    // Many files or bytes wait, or the first of them has waited long enough.
    bool Due() const;
    bool Empty() const { return m_pending.empty() && m_renameList.empty(); }

    // Records and data, flush, names, flush (where sources go), removals. Returns, in order,
    // the files that did not arrive after all (a move's source then stays whole).
    std::vector<Failure> Flush();

    // Puts on the disk everything written to the file systems of the staged files and of the
    // given directories (bins renamed into, sources emptied): the run's last word. The first
    // failure as (errno, directory), or errno 0.
    std::pair<int, std::string> SyncAll(const std::vector<std::string>& directories);
    // The same for folders the caller holds open.
    std::pair<int, std::string> SyncAll(const std::vector<transfer::HeldFolderPtr>& folders);

    // How many unnamed files a batch holds open at most (kept well under the process's limit).
    std::size_t MaxFiles() const { return m_maxFiles; }

private:
    struct FileSystem
    {
        dev_t device;
        int base; // directory is relative to it
        std::string directory;
        transfer::UniqueFd fd; // opened before the first copy onto it: write-back errors show
        bool written = false;
    };
    struct Pending
    {
        transfer::Place from;
        transfer::StagedCopy staged;
        transfer::MoveStart start; // for moves
        bool move = false;
        bool rename = false; // a deferred rename on one file system
        std::int64_t renameSize = 0;
        std::size_t fileSystem = 0;
        int error = 0;
        std::function<int()> beforeName;
        std::function<void()> nameFailed;
        std::size_t metadataSlot = kNoSlot;                  // its metadata job on the worker
        timespec modified{};                                 // the time that job gives the copy
        std::int64_t tag = 0;                                // the caller's, or its folder item's
        std::unique_ptr<transfer::StagedTree> tree;          // a folder copied whole
        std::shared_ptr<const transfer::FolderPair> folders; // a merge's, held open
        bool removeFolder = false;                           // a merged source folder, emptied
        bool mayStay = false;                                // ... unless entries the user chose to leave keep it
        bool settleFolder = false; // a merge's new folder: its mode and times after its entries
        mode_t folderMode = 0;
        timespec folderTimes[2]{};
        std::string folderItem;  // the folder item it is part of
        bool left = false;       // the user chose to leave it when its name was taken at the flush
        std::uint64_t order = 0; // its place among the batch's items
    };
    // A deferred rename with nothing to run around it, in 48 bytes and its two names: a run
    // of moves holds thousands (a Pending is ten times that).
    struct Rename
    {
        std::uint64_t order;
        std::uint32_t from, to; // in m_renameFolders
        std::uint32_t names;    // in m_renameNames: its name, then its name in the bin
        std::uint16_t fromLength, toLength;
        std::uint32_t fileSystem;
        std::int64_t size;
        std::int64_t tag = 0;
    };
    static constexpr std::uint64_t kNoOrder = ~std::uint64_t{0};

    int FileSystemOf(const std::string& directory, std::size_t& index);
    int FileSystemOf(const transfer::Place& in, std::size_t& index);
    std::size_t FileSystemOfDevice(dev_t device, int fd);
    int DeviceOf(const transfer::Place& in, dev_t& device);
    static constexpr std::size_t kNoSlot = ~std::size_t{0};
    int StageFile(const transfer::Place& from, const struct stat& source, const transfer::Place& to,
                  const transfer::CopyOptions& options, Pending& pending);
    int StageMoveAcross(Pending pending, const transfer::Place& to, const struct stat& source);
    int Stage(Pending pending, std::int64_t size, bool writes = true);
    // A Copy, a Move or a folder begins: nothing of it has joined the batch yet.
    void StartCall();
    int DeferRename(Pending pending);
    std::uint32_t RenameFolder(const transfer::Place& in);
    Pending Expand(const Rename& rename) const;
    void NameItem(Pending& item, const std::vector<int>& flushed, bool& sourcesGo);
    void FinishItem(Pending& item, const std::vector<int>& flushed, std::vector<Failure>& failures);
    void NameDeferred(Pending& item);
    int PublishStaged(Pending& item);
    bool ToRemadeBin(Pending& item);
    void SyncWritten(std::vector<int>& errors);
    // The batch's records written, and with its data on the disk (its first flush).
    void SyncRecordsAndData(std::vector<int>& errors);
    // looked, when given, receives the folder's own attributes.
    int FileSystemOfFolder(int folder, std::size_t& index, struct stat* looked = nullptr);
    int HoldFolders(const std::shared_ptr<const transfer::FolderPair>& folders, Pending& pending);
    void NameTree(Pending& item, int flushed);
    void FinishTree(Pending& item, int flushed);
    void Report(std::vector<Failure>& failures, const Pending& item);
    // The name was taken at the flush: the item decided again, and named as that says.
    void DecideAgain(Pending& item);
    void FlushIfDue();

    std::size_t m_maxFiles;
    int m_workers;
    std::unique_ptr<CopyWorker> m_worker; // made with the first copy it serves
    std::vector<FileSystem> m_fileSystems;
    std::map<std::pair<int, std::string>, std::size_t> m_directories; // bin folder -> its file system
    std::map<std::pair<int, std::string>, dev_t> m_devices;           // bin folder -> its device
    std::vector<Pending> m_pending;
    std::vector<Rename> m_renameList;
    std::vector<transfer::Place> m_renameFolders; // their folders (no name)
    std::string m_renameNames;
    std::uint64_t m_order = 0;
    bool m_lastRename = false; // the last item joined m_renameList
    std::int64_t m_bytes = 0;
    std::size_t m_renames = 0; // deferred renames, small or among the pending
    std::size_t m_held = 0;    // descriptors and copied files that folder parts hold besides
    std::string m_folderItem;  // the folder item being staged, if any
    std::int64_t m_folderTag = 0;
    bool m_folderJoined = false;
    std::set<std::string> m_failedFolders;                       // folder items whose failure was told
    std::set<std::tuple<dev_t, ino_t, std::string>> m_treeNames; // what staged trees will be called
    std::shared_ptr<const transfer::FolderPair> m_lastFolders;   // and its file system:
    bool m_hasRoot = false;
    struct stat m_root
    {
    };
    std::size_t m_lastFoldersFileSystem = 0;
    std::function<void()> m_flushDue;
    std::chrono::steady_clock::time_point m_firstAt;
    bool m_deferRenames = false;
    bool m_lastStaged = false;             // the last Copy or Move joined the batch (not renamed at once, not failed)
    std::optional<struct stat> m_lastMade; // its copy's status, where staging read it
    Journal m_journal;
    RemakeFolder m_remakeFolder;
    NameTakenAtFlush m_nameTaken;
};

// Raises the soft limit of open files to the hard one; returns the soft limit now in force.
std::size_t RaiseOpenFileLimit();

} // namespace karvel
