/*
 * Ties a run's transfers to its journal. Start writes the header and hands the TransferBatch
 * callbacks that write or flush the journal. CopyFile, MoveFile and Retake then decide what
 * happens at a taken name, set up keeping an old item aside, stage the transfer and record the
 * item. m_claims remembers the names this run has taken, so Decide weighs an item meeting one of
 * the run's own names and not only what the disk shows. PlaceFolder fills m_folderKept, which
 * PutAsideForFolder, BeginFolder and EndFolder read, so for one folder those calls must follow it.
 * Without a journal, items are still transferred and only their records are skipped.
 */
#include "core/engine/journal/RunRecorder.h"

#include "core/engine/RunLog.h"
#include "core/engine/Transfers.h"
#include "core/engine/journal/KeptFiles.h"
#include "core/engine/transfer/NameTaken.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace karvel::journal {
namespace {

// Pruning keeps one fewer than this, so the new journal brings the count back to it.
constexpr std::size_t kRunsKept = 50;
// 200,000,000 bytes of journals in all, passed to pruning.
constexpr std::int64_t kJournalBytesKept = std::int64_t{200} * 1000 * 1000;
// Gathered counts bytes of buffered text, so this bounds the buffer at 1,048,576 bytes of records,
// not at that many records.
constexpr std::size_t kRecordsHeld = std::size_t{1} << 20;

// With no '/', find_last_of gives npos, and npos + 1 wraps to 0, so the whole path comes back:
// "a/b.jpg" gives "b.jpg" and "b.jpg" gives itself.
std::string LastName(const std::string& path)
{
    return path.substr(path.find_last_of('/') + 1);
}

// An item's record before what came of it is known.
ItemRecord RecordOf(bool folder, bool move, const std::string& from, const std::string& to)
{
    ItemRecord item;
    item.folder = folder;
    item.move = move;
    item.from = from;
    item.to = to;
    return item;
}

} // namespace

void RunRecorder::Start(const SieveJob& job, TransferBatch& batch, const RunFolders& folders, bool watch)
{
    m_folders = folders;
    m_clash = job.OnClash;
    // Case folding is asked only of a destination that was opened; without one, claims compare
    // names exactly.
    m_foldsCase = folders.destination && NameClaims::FoldsCase(folders.destination->fd.fd);
    m_claims.SetFoldsCase(m_foldsCase);
    // getcwd with a null buffer allocates its text, which free releases. If it fails, the working
    // directory stays empty and Absolute leaves relative paths as they are.
    if (char* cwd = ::getcwd(nullptr, 0)) {
        m_workingDirectory = cwd;
        std::free(cwd);
    }
    m_destination = Absolute(job.Destination);
    RunHeader header;
    header.time = static_cast<std::int64_t>(std::time(nullptr));
    header.version = VersionLine();
    header.watch = watch;
    header.job = job;
    header.job.Destination = m_destination;
    for (auto& source : header.job.Sources)
        source = Absolute(source);
    // What stood at each path as the run opened it: an undo acts on those folders only.
    const auto identity = [](const transfer::HeldFolderPtr& held) {
        return held ? FolderIdentity{held->device, held->inode} : FolderIdentity{};
    };
    header.destination = identity(folders.destination);
    for (const auto& source : folders.sources)
        header.sources.push_back(identity(source));
    const std::string folder = JournalFolder();
    if (folder.empty()) {
        Warn("No run journal (no home folder to keep it in): this run cannot be undone.");
    } else {
        PruneJournals(folder, kRunsKept - 1, kJournalBytesKept);
        if (m_writer.Create(folder, header) != 0)
            Warn("No run journal (" + m_writer.Problem() + "): this run cannot be undone.");
    }
    // Without a journal, the start time serves as the run's id, which Keeping still hands on.
    m_id = m_writer.Ok() ? m_writer.Id() : std::to_string(header.time);
    if (!m_writer.Ok())
        return;
    transfer::SetHiddenNameRun(m_id); // what this run stages is told by its journal's lock
    batch.SetDeferRenames(true);
    struct stat journal;
    // The journal folder's device (0 when it cannot be stat'ed) goes to the batch with three
    // callbacks: write the records, write and flush them, and mark what was written as on the
    // disk.
    const dev_t device = ::stat(folder.c_str(), &journal) == 0 ? journal.st_dev : 0;
    batch.SetJournal({[this] { Write(); }, [this] { Sync(); }, [this] { m_writer.Carried(); }, device});
}

void RunRecorder::Warn(const std::string& text)
{
    // Only the first warning is logged and shown, so one failing journal gives one message.
    if (m_warned)
        return;
    m_warned = true;
    LogLine(m_view, text);
    m_view.ShowWarning(text);
}

void RunRecorder::Sync()
{
    TellWriteFailed(m_writer.Sync());
}

void RunRecorder::Write()
{
    TellWriteFailed(m_writer.Write());
}

void RunRecorder::TellWriteFailed(int error)
{
    // An empty writer id means Create failed before naming a journal, and Start has warned of that
    // already.
    if (error != 0 && m_writer.Id().size() > 0)
        Warn("The run journal could not be written (" + ApiErrorText(error) + "): this run cannot be undone.");
}

KeepingRun RunRecorder::Keeping() const
{
    // The destination folder, its absolute path and the run's id decide where kept items go.
    return {m_folders.destination, m_destination, m_id};
}

std::string RunRecorder::Absolute(const std::string& path) const
{
    // With the working directory "/data", "in/a.jpg" becomes "/data/in/a.jpg"; with "/" it becomes
    // "/in/a.jpg", without a doubled slash. Absolute paths and an unknown working directory leave
    // the path unchanged.
    if (path.empty() || path[0] == '/' || m_workingDirectory.empty())
        return path;
    return m_workingDirectory + (m_workingDirectory == "/" ? "" : "/") + path;
}

std::int64_t RunRecorder::Record(ItemRecord item)
{
    // Without a journal nothing is recorded, and 0 means no record, the value that ItemsFailed and
    // EndFolder skip.
    if (!m_writer.Ok())
        return 0;
    item.seq = m_writer.NextSeq();
    item.from = Absolute(item.from);
    item.to = Absolute(item.to);
    m_writer.AddItem(item);
    // A batch of many items need not hold all their records: they reach the disk at its flush.
    if (m_writer.Gathered() >= kRecordsHeld)
        Write();
    return item.seq;
}

void RunRecorder::BinMade(const std::string& name)
{
    if (m_writer.Ok())
        m_writer.AddBin(name);
}

transfer::NameDecision RunRecorder::Decide(const transfer::Place& from, const transfer::Place& to,
                                           const std::string& toPath, bool move, bool folder,
                                           const struct stat* there) const
{
    // Claims are keyed by absolute path, as Joined, Retake and EndFolder add them.
    const NameClaims::Found claimed = m_claims.Find(Absolute(toPath));
    // Asked only for a file copy onto something that stands there, and only when m_earlierCopy is
    // set.
    const bool earlier = there && !move && !folder && m_earlierCopy && m_earlierCopy(from, *there);
    return transfer::DecideName(from, to, {m_clash, move, folder, there, claimed.claim, claimed.pending, earlier});
}

std::string RunRecorder::FreeName(const transfer::Place& to, const std::string& toPath, bool folder, int& error) const
{
    // parent is toPath with to.name cut from its end: "/d/bin/a.jpg" with name "a.jpg" gives
    // "/d/bin/". A candidate counts as taken when the run holds a claim on it.
    const std::string parent = toPath.substr(0, toPath.size() - to.name.size());
    return transfer::FreeName(
        to, folder,
        [&](const std::string& name) { return m_claims.Find(Absolute(parent + name)).claim != transfer::Claim::None; },
        error);
}

bool RunRecorder::Prepare(const transfer::NameDecision& decision, transfer::Place& to, const std::string& bin,
                          bool folder, ItemRecord& item, KeptFile& kept, std::function<int()>& beforeName,
                          std::function<void()>& nameFailed, Placed& placed)
{
    // True means go on with the transfer; false means placed says why not (settle, left or an
    // error). Put, ReplaceOwn and Merge need no setup.
    switch (decision.step) {
    case transfer::NameStep::Put:
    case transfer::NameStep::ReplaceOwn:
    case transfer::NameStep::Merge:
        return true;
    case transfer::NameStep::Settle:
        placed.settle = true;
        return false;
    case transfer::NameStep::Refuse:
        placed.error = decision.error;
        return false;
    case transfer::NameStep::Leave:
        placed.left = true;
        return false;
    case transfer::NameStep::FoundInPlace:
        placed.foundInPlace = true;
        // True so the caller records the item it found; each caller checks foundInPlace before
        // transferring anything.
        return true;
    case transfer::NameStep::KeepBoth: {
        int error = 0;
        const std::string name = FreeName(to, item.to, folder, error);
        if (name.empty()) {
            placed.error = error;
            return false;
        }
        // The free name replaces the last part of item.to, so the record, the target and
        // placed.keptAs all agree.
        item.to = item.to.substr(0, item.to.size() - to.name.size()) + name;
        to.name = name;
        placed.keptAs = name;
        return true;
    }
    case transfer::NameStep::KeepAside:
        break;
    }
    // KeepAside reserves a place for the old item before anything moves; if that fails, the
    // transfer does not happen.
    if (const int reserved = ReserveKeptPlace(to, Absolute(item.to), Keeping(), bin, kept)) {
        placed.error = reserved; // with nowhere safe to keep it, the old item stays
        return false;
    }
    item.outcome = ItemOutcome::Replaced;
    item.keptAt = kept.path;
    item.keptInfo = kept.info;
    // The closures hold copies of to and kept, so they stay valid after Prepare returns. The batch
    // runs the first before taking the name and the second if naming fails.
    beforeName = [to, kept] { return MoveToKept(to, kept); };
    nameFailed = [to, kept] { RestoreKept(kept, to); };
    return true;
}

bool RunRecorder::LaterSourceMayMeet(const transfer::Place& from, const ItemRecord& item) const
{
    // Returns false only when names compare exactly, the item comes from the last source folder
    // and keeps its own name; in every other case, a missing holder or no sources included, a
    // later source may still meet the name.
    return m_foldsCase || m_folders.sources.empty() || !from.held || from.held != m_folders.sources.back() ||
           LastName(item.from) != LastName(item.to);
}

void RunRecorder::Joined(TransferBatch& batch, const transfer::Place& from, ItemRecord item, const KeptFile& kept,
                         const std::string& bin, const Identity& renamed)
{
    struct stat st;
    item.identity = batch.LastStaged(st) ? Identity::Of(st) : renamed; // the copy, or the source renamed
    // A copy's claim lasts the run only where an item of a later source may take its name; a
    // move renamed at once (no journal to wait for) has its name on the disk already.
    if (!item.move || batch.LastCallJoined())
        m_claims.Add(Absolute(item.to), item.move ? transfer::Claim::Other : transfer::Claim::CopiedFile,
                     !item.move && LaterSourceMayMeet(from, item));
    if (item.outcome == ItemOutcome::Replaced)
        LogLine(m_view, "The older " + LastName(item.to) + " in " + bin + " is kept in " + kept.path + ".");
    // TagLast ties the batch's last transfer to this record's seq (0 without a journal), so a
    // later failure of that transfer comes back as an "F" for it.
    batch.TagLast(Record(std::move(item)));
}

RunRecorder::Placed RunRecorder::CopyFile(const transfer::Place& from, const transfer::Place& to,
                                          const struct stat& source, const std::string& fromPath,
                                          const std::string& toPath, const std::string& bin, TransferBatch& batch)
{
    Placed placed;
    ItemRecord item = RecordOf(false, false, fromPath, toPath);
    struct stat old;
    // AT_SYMLINK_NOFOLLOW makes a link at the target count as itself, not as what it points to.
    const bool stands = ::fstatat(to.base, to.Path().c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
    const transfer::NameDecision decision = Decide(from, to, toPath, false, false, stands ? &old : nullptr);
    transfer::Place target = to;
    KeptFile kept;
    std::function<int()> beforeName;
    std::function<void()> nameFailed;
    if (!Prepare(decision, target, bin, false, item, kept, beforeName, nameFailed, placed))
        return placed;
    if (placed.foundInPlace) {
        // An identical file already stands there, so nothing is copied and its own identity is
        // recorded as FoundInPlace.
        item.identity = Identity::Of(old);
        item.outcome = ItemOutcome::FoundInPlace;
        Record(item);
        return placed;
    }
    // Only a file this run put there, or one kept aside first, is replaced: one another
    // program puts there meanwhile fails the copy, and nothing of it is lost.
    const bool replace = decision.step == transfer::NameStep::ReplaceOwn;
    // beforeName and nameFailed move into the batch, which runs them around taking the name.
    if (const int staged = batch.Copy(from, target, source, replace, std::move(beforeName), std::move(nameFailed))) {
        // A failed stage gives back the place reserved for the old file.
        if (item.outcome == ItemOutcome::Replaced)
            ReleaseKeptPlace(kept);
        placed.error = staged;
        return placed;
    }
    Joined(batch, from, std::move(item), kept, bin, {});
    return placed;
}

RunRecorder::Placed RunRecorder::MoveFile(const transfer::Place& from, const transfer::Place& to,
                                          const struct stat& source, const std::string& fromPath,
                                          const std::string& toPath, const std::string& bin, TransferBatch& batch)
{
    Placed placed;
    ItemRecord item = RecordOf(false, true, fromPath, toPath);
    transfer::Place target = to;
    KeptFile kept;
    std::function<int()> beforeName;
    std::function<void()> nameFailed;
    // A rename refuses a taken name by itself: the target is looked at only where the user
    // chose what happens then, or where an earlier item of the run holds the name.
    if (m_clash != NameClash::AsBefore || m_claims.Find(Absolute(toPath)).claim != transfer::Claim::None) {
        struct stat there;
        const bool stands = ::fstatat(to.base, to.Path().c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0;
        const transfer::NameDecision decision = Decide(from, to, toPath, true, false, stands ? &there : nullptr);
        if (!Prepare(decision, target, bin, false, item, kept, beforeName, nameFailed, placed))
            return placed;
        placed.foundInPlace = false; // a twin there lets the source go, as the batch finds it
    }
    if (const int result = batch.Move(from, target, source, std::move(beforeName), std::move(nameFailed))) {
        // As for a copy, a failed move gives back the reserved place.
        if (item.outcome == ItemOutcome::Replaced)
            ReleaseKeptPlace(kept);
        placed.error = result;
        return placed;
    }
    // A renamed file keeps its inode, so the source's stat serves as its identity when the batch
    // staged no copy.
    Joined(batch, from, std::move(item), kept, bin, Identity::Of(source));
    return placed;
}

RunRecorder::Placed RunRecorder::PlaceFolder(const transfer::Place& from, transfer::Place& to, std::string& toPath,
                                             bool move, const std::string& bin)
{
    Placed placed;
    // Cleared for every folder, so an item kept aside for an earlier folder is never taken for
    // this one.
    m_folderKept = {};
    struct stat there;
    const bool stands = ::fstatat(to.base, to.Path().c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0;
    const transfer::NameDecision decision = Decide(from, to, toPath, move, true, stands ? &there : nullptr);
    // Both paths are toPath here; only item.to, which KeepBoth may change, and the kept fields are
    // read back.
    ItemRecord item = RecordOf(true, move, toPath, toPath);
    std::function<int()> beforeName;
    std::function<void()> nameFailed;
    if (!Prepare(decision, to, bin, true, item, m_folderKept, beforeName, nameFailed, placed))
        return placed;
    // toPath goes back changed when KeepBoth picked a free name.
    toPath = item.to;
    if (decision.step == transfer::NameStep::KeepAside)
        LogLine(m_view, "The older " + LastName(toPath) + " in " + bin + " is kept in " + m_folderKept.path + ".");
    return placed;
}

TransferBatch::Retake RunRecorder::Retake(const transfer::Place& from, const transfer::Place& to,
                                          const std::string& fromPath, const std::string& toPath,
                                          const std::string& bin, bool move, const struct stat* staged,
                                          std::int64_t tag)
{
    TransferBatch::Retake again;
    struct stat there;
    const bool stands = ::fstatat(to.base, to.Path().c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0;
    // Claim::None: the run's earlier claims are not weighed when a transfer is taken again.
    const transfer::NameDecision decision =
        transfer::DecideName(from, to, {m_clash, move, false, stands ? &there : nullptr, transfer::Claim::None, false});
    ItemRecord item = RecordOf(false, move, fromPath, toPath);
    transfer::Place target = to;
    KeptFile kept;
    Placed placed;
    if (!Prepare(decision, target, bin, false, item, kept, again.beforeName, again.nameFailed, placed)) {
        // A refusal keeps its error; a leave gives 0 with left set; any other stop, such as
        // settle, becomes EEXIST.
        again.error = placed.error != 0 ? placed.error : placed.left ? 0 : EEXIST;
        again.left = placed.left;
        if (placed.left)
            LogLine(m_view, LastName(fromPath) + " stays in its source: " + bin + " holds another item of that name.");
        return again;
    }
    struct stat source;
    if (placed.foundInPlace) {
        again.foundInPlace = true;
        item.outcome = ItemOutcome::FoundInPlace;
        item.identity = Identity::Of(there);
    } else if (staged) {
        item.identity = Identity::Of(*staged);
    } else if (::fstatat(from.base, from.Path().c_str(), &source, AT_SYMLINK_NOFOLLOW) == 0) {
        item.identity = Identity::Of(source); // renamed: it keeps its own
    }
    if (!placed.keptAs.empty()) {
        again.name = placed.keptAs;
        LogLine(m_view, bin + " holds another " + LastName(fromPath) + ": this one goes in as " + placed.keptAs + ".");
    }
    if (item.outcome == ItemOutcome::Replaced)
        LogLine(m_view, "The older " + LastName(item.to) + " in " + bin + " is kept in " + kept.path + ".");
    // Unlike Joined, a retaken copy's claim always lasts the run, without asking
    // LaterSourceMayMeet.
    m_claims.Add(Absolute(item.to), move ? transfer::Claim::Other : transfer::Claim::CopiedFile, !move);
    if (m_writer.Ok()) {
        if (tag != 0)
            m_writer.AddFailed(tag); // superseded by the record that follows
        again.tag = Record(std::move(item));
        // The "F" for the old record and its replacement are flushed at once rather than at the
        // batch's flush.
        Sync();
    }
    return again;
}

int RunRecorder::PutAsideForFolder(const transfer::Place& to, TransferBatch& batch)
{
    if (m_folderKept.path.empty())
        return 0;
    batch.BeforeChange(); // its record, which tells where the old item went, first
    const int moved = MoveToKept(to, m_folderKept);
    // When moving the old item fails, its reservation is released and m_folderKept cleared, so
    // BeginFolder and EndFolder see no kept item.
    if (moved != 0) {
        ReleaseKeptPlace(m_folderKept);
        m_folderKept = {};
    }
    return moved;
}

std::int64_t RunRecorder::BeginFolder(const transfer::Place& fromPlace, const transfer::Place& toPlace,
                                      const std::string& from, const std::string& to, bool move, const std::string& bin)
{
    // Drops the merge keeper of any earlier folder.
    m_merge.reset();
    struct stat source, existing;
    const bool found = ::fstatat(fromPlace.base, fromPlace.Path().c_str(), &source, AT_SYMLINK_NOFOLLOW) == 0;
    // An item of its name the user chose to replace is still there, to go aside once this
    // record is on the disk.
    const bool merging = ::fstatat(toPlace.base, toPlace.Path().c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 &&
                         S_ISDIR(existing.st_mode) && m_folderKept.path.empty();
    // True only for a copy that makes a new folder; EndFolder passes it with the folder's claim.
    m_folderPlaced = !move && !merging;
    // A source that cannot be stat'ed gets no record, and seq 0 then stops EndFolder from writing
    // any.
    const std::int64_t seq = found ? RecordFolder(from, to, move, source, merging) : 0;
    // Also without a journal: no run destroys a file.
    if (merging && found)
        m_merge = std::make_unique<MergeKeeper>(
            MergeKeeper::Run{m_view, m_writer, m_claims, Keeping(), [this] { Sync(); }, m_clash, move}, seq, toPlace,
            Absolute(to), bin);
    return seq;
}

std::int64_t RunRecorder::RecordFolder(const std::string& from, const std::string& to, bool move,
                                       const struct stat& source, bool merging)
{
    if (!m_writer.Ok())
        return 0;
    ItemRecord item = RecordOf(true, move, from, to);
    item.identity = Identity::Of(source);
    if (merging)
        item.outcome = ItemOutcome::Merged;
    // merging is false whenever an item was kept aside, so Replaced and Merged never meet here.
    if (!m_folderKept.path.empty()) {
        item.outcome = ItemOutcome::Replaced;
        item.keptAt = m_folderKept.path;
        item.keptInfo = m_folderKept.info;
    }
    // On the disk with the batch's records, or before a change made at once (BeforeChange).
    return Record(item);
}

void RunRecorder::EndFolder(std::int64_t seq, const transfer::Place& toPlace, const std::string& to, bool done,
                            const TransferBatch& batch)
{
    m_merge.reset();
    if (!done && !m_folderKept.path.empty())
        RestoreKept(m_folderKept, toPlace); // the old item back where nothing took its place
    m_folderKept = {};
    // The claim is made only for a folder that was done.
    if (done)
        m_claims.Add(Absolute(to), transfer::Claim::Folder, m_folderPlaced);
    if (seq == 0 || !m_writer.Ok())
        return;
    struct stat st;
    // A folder that failed gets an "F". A done one gets an "A" with the target's identity, read
    // from the placed folder or, failing that, the batch's staged root. If neither stat works, no
    // "A" is written and the record keeps the source's identity.
    if (!done)
        m_writer.AddFailed(seq);
    else if (::fstatat(toPlace.base, toPlace.Path().c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 ||
             batch.FolderStagedRoot(st))
        m_writer.AddIdentity(seq, Identity::Of(st));
}

void RunRecorder::BatchFlushed(const std::vector<TransferBatch::Failure>& failures)
{
    // The claims learn of the flush before the failures are recorded.
    m_claims.Flushed();
    ItemsFailed(failures);
}

void RunRecorder::ItemsFailed(const std::vector<TransferBatch::Failure>& failures)
{
    // Each failure carries its item's record, loose file or folder alike (0: none).
    for (const auto& failure : failures)
        if (failure.tag != 0)
            m_writer.AddFailed(failure.tag);
}

void RunRecorder::Finish()
{
    // The last gathered records are written and flushed; without a journal there is nothing to do.
    if (m_writer.Ok())
        Sync();
}

} // namespace karvel::journal
