/*
 * Serves the callbacks of a folder merge into a folder that stood in the bin. Each entry dealt
 * with is written as an InsideRecord under the folder's journal record, and each file put there is
 * claimed in the run's NameClaims. A file to be replaced goes through Reserve, which records where
 * it will be kept. Commit then syncs the journal, and PutAside or the hooks from HandOver move it.
 * Reservations are held in m_kept until used; files moved aside by PutAside go to m_aside so
 * TakeBack can restore them. The destructor releases whatever is still reserved.
 */
#include "core/engine/journal/MergeKeeper.h"

#include "core/engine/RunLog.h"
#include "core/engine/Transfers.h"
#include "core/system/TestPause.h"

#include <cerrno>
#include <fcntl.h>

namespace karvel::journal {
namespace {

std::string LastName(const std::string& path)
{
    return path.substr(path.find_last_of('/') + 1);
}

// The merged folder itself: beneath its bin, following nothing; by path only where the run
// gave one.
transfer::HeldFolderPtr OpenMerged(const transfer::Place& folder)
{
    // An open error is dropped here: m_folder is then null, and Reserve refuses every replacement
    // with EBADF.
    const int fd = folder.base == AT_FDCWD ? transfer::OpenGivenFolder(folder.Path(), O_PATH)
                                           : transfer::OpenBeneath(folder.base, folder.Path(), O_PATH | O_DIRECTORY);
    int error = 0;
    return transfer::HoldFolder(fd, error);
}

} // namespace

MergeKeeper::MergeKeeper(Run run, std::int64_t seq, const transfer::Place& folder, std::string to, std::string bin)
    : m_run(std::move(run)), m_seq(seq), m_to(std::move(to)), m_bin(std::move(bin)), m_folder(OpenMerged(folder))
{
}

MergeKeeper::~MergeKeeper()
{
    // PutAside and HandOver erase what they use, so only unused reservations are left.
    for (const auto& [inside, kept] : m_kept)
        ReleaseKeptPlace(kept); // reserved, never used
}

void MergeKeeper::Note(InsideRecord entry)
{
    // Without a journal (seq 0) or a working writer, nothing is recorded.
    if (m_seq != 0 && m_run.writer.Ok())
        m_run.writer.AddInside(m_seq, entry);
}

bool MergeKeeper::PutByThisRun(const std::string& inside)
{
    // The file itself, or a folder above it the run made whole.
    std::string path = m_to + "/" + inside;
    // Walks up from the entry one name at a time, stopping at the length of the destination path.
    // With destination "/d", to "/d/K/F" and inside "a/b", it checks "/d/K/F/a/b", "/d/K/F/a",
    // "/d/K/F" and "/d/K".
    while (path.size() > m_run.keeping.destinationPath.size()) {
        if (m_run.placed.Find(path).claim != transfer::Claim::None)
            return true;
        path.resize(path.find_last_of('/'));
    }
    return false;
}

void MergeKeeper::Put(const std::string& inside, bool folder)
{
    // Only files are claimed. A folder made is recorded but left unclaimed.
    if (!folder)
        m_run.placed.Add(m_to + "/" + inside, transfer::Claim::CopiedFile);
    Note(InsideRecord::Of(folder ? InsideRecord::Kind::FolderMade : InsideRecord::Kind::FilePut, inside));
}

void MergeKeeper::FoundInPlace(const std::string& inside)
{
    Note(InsideRecord::Of(InsideRecord::Kind::FoundInPlace, inside));
}

void MergeKeeper::Emptied(const std::string& inside, const struct stat& folder)
{
    InsideRecord entry = InsideRecord::Of(InsideRecord::Kind::FolderEmptied, inside);
    entry.mode = folder.st_mode & 07777;
    entry.modifiedSec = folder.st_mtim.tv_sec;
    entry.modifiedNsec = folder.st_mtim.tv_nsec;
    Note(entry);
}

void MergeKeeper::Refused(const std::string& inside, int error)
{
    if (m_run.move)
        return; // it stays in its source folder, and the folder's own line says why
    // Logged in the Transfers style, by the folder's name and the path inside.
    LogLine(m_run.view, "CopyFile Error (" + ApiErrorText(error) + ") on " + LastName(m_to) + "/" + inside);
}

void MergeKeeper::PutAs(const std::string& inside, const std::string& asAt)
{
    // The claim is on the new name, asAt, while the record keeps the name the entry had in its
    // source.
    m_run.placed.Add(m_to + "/" + asAt, transfer::Claim::CopiedFile);
    InsideRecord entry = InsideRecord::Of(InsideRecord::Kind::FilePutAs, asAt);
    entry.fromName = LastName(inside);
    Note(entry);
    LogLine(m_run.view, m_bin + " holds another " + LastName(m_to) + "/" + inside + ": this one goes in as " +
                            LastName(asAt) + ".");
}

void MergeKeeper::Left(const std::string& inside)
{
    LogLine(m_run.view,
            LastName(m_to) + "/" + inside + " stays in its source: " + m_bin + " holds another item of that name.");
}

transfer::Place MergeKeeper::Target(const std::string& inside) const
{
    const auto slash = inside.find_last_of('/');
    // For "x" with no slash, npos + 1 wraps to 0, giving dir "." and name "x".
    return {m_folder->fd.fd, slash == std::string::npos ? "." : inside.substr(0, slash), inside.substr(slash + 1),
            m_folder};
}

int MergeKeeper::Reserve(const std::string& inside)
{
    // Outside a Trash the old file keeps its place below the bin: <bin>/<folder>/<path inside>.
    const auto slash = inside.find_last_of('/');
    // Bin "K", to "/d/K/photos" and inside "2020/x.jpg" give "K/photos/2020". In the hidden folder
    // that becomes .karvel-replaced/<run id>/K/photos/2020.
    std::string under = m_bin + "/" + LastName(m_to);
    if (slash != std::string::npos)
        under.append("/").append(inside, 0, slash);
    KeptFile kept;
    const int reserved =
        m_folder ? ReserveKeptPlace(Target(inside), m_to + "/" + inside, m_run.keeping, under, kept) : EBADF;
    if (reserved != 0) { // the old file stays, and the copy's file with it
        Refused(inside, reserved);
        return reserved;
    }
    // The Replaced record, with the kept path and trash record, is noted before any move. Commit
    // has to get it onto the disk before PutAside or a hook moves the file.
    m_kept[inside] = kept;
    InsideRecord entry = InsideRecord::Of(InsideRecord::Kind::Replaced, inside);
    entry.keptAt = kept.path;
    entry.keptInfo = kept.info;
    Note(entry);
    return 0;
}

void MergeKeeper::Commit()
{
    if (m_seq != 0)
        m_run.sync();
}

int MergeKeeper::PutAside(const std::string& inside)
{
    const auto kept = m_kept.find(inside);
    if (kept == m_kept.end())
        return ENOENT;
    const int moved = MoveToKept(Target(inside), kept->second);
    if (moved == 0) {
        LogLine(m_run.view, "The older " + inside + " in " + m_bin + " is kept in " + kept->second.path + ".");
        // The claim goes on the name the copy will fill. The entry then moves from m_kept to
        // m_aside, so the destructor no longer releases it and TakeBack can restore it. On failure
        // it stays reserved and is released later.
        m_run.placed.Add(m_to + "/" + inside, transfer::Claim::CopiedFile);
        m_aside[inside] = kept->second;
        m_kept.erase(kept);
    }
    return moved;
}

void MergeKeeper::TakeBack(const std::string& inside)
{
    const auto kept = m_aside.find(inside);
    // Works only on files PutAside moved. Files moved by HandOver's hooks are restored by the hook
    // itself, and the result is not checked.
    if (kept != m_aside.end())
        RestoreKept(kept->second, Target(inside));
}

transfer::MergeNotes::KeepHooks MergeKeeper::HandOver(const std::string& inside)
{
    const auto reserved = m_kept.find(inside);
    if (reserved == m_kept.end())
        return {[] { return ENOENT; }, [] {}};
    const KeptFile kept = reserved->second;
    // Taken out of m_kept, so the destructor does not release a reservation the hooks may still
    // use.
    m_kept.erase(reserved); // the hooks have it now
    const std::string path = m_to + "/" + inside;
    const transfer::Place target = Target(inside);
    const std::string line = "The older " + inside + " in " + m_bin + " is kept in " + kept.path + ".";
    // These point at the run's own view and claims, to which Run holds references, not into this
    // keeper. The hooks therefore stay valid after the keeper is gone, as long as those objects
    // do.
    RunView* view = &m_run.view;
    NameClaims* placed = &m_run.placed;
    return {[=] {
                const int moved = MoveToKept(target, kept);
                if (moved == 0) {
                    LogLine(*view, line);
                    placed->Add(path, transfer::Claim::CopiedFile);
                    PauseForTest("merge-kept");
                }
                return moved;
            },
            [=] { RestoreKept(kept, target); }};
}

} // namespace karvel::journal
