#pragma once

// Copies and moves of files that reach the disk together, in batches. A file's data goes into
// a file nobody sees yet; at the batch's flush the data of all its files is put on the disk
// with one flush per file system, then the files get their names, one more flush puts the
// names there, and only then do the moved files' sources go. A power cut at any moment so
// leaves each file whole in its source or in its bin, and never a name on missing data. A
// flush per file waits for the disk once per file: small files then took ten times as long.

#include "core/engine/transfer/FileMove.h"
#include "core/engine/transfer/UniqueFd.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace karvel {

class TransferBatch final
{
public:
    struct Failure
    {
        std::string source;
        std::string error; // the errno in decimal
        std::int64_t size; // bytes of the file that did not arrive after all
        bool move;
    };

    TransferBatch();

    // Stages a copy of the file (replacing a file of that name at the flush, atomically):
    // "" when staged, the errno in decimal otherwise.
    std::string Copy(const std::string& source, const std::string& target);
    // Moves the file: a rename on one file system; across file systems its copy is staged and
    // the source goes after the flush. "" when renamed or staged, the errno otherwise, with both
    // entries as they were. Never replaces a file at the target; a twin there (what a move cut
    // short leaves) only lets the source go, after the flush.
    std::string Move(const std::string& source, const std::string& target);

    // Many files or bytes wait, or the first of them has waited long enough.
    bool Due() const;
    bool Empty() const { return m_pending.empty(); }

    // Data, flush, names, flush, removals. Returns, in order, the files that did not arrive
    // after all (a move's source then stays whole).
    std::vector<Failure> Flush();

    // Puts on the disk everything written to the file systems of the staged files and of the
    // given directories (bins renamed into, sources emptied): the run's last word. The first
    // failure as (errno, directory), or errno 0.
    std::pair<int, std::string> SyncAll(const std::vector<std::string>& directories);

    // How many unnamed files a batch holds open at most (kept well under the process's limit).
    std::size_t MaxFiles() const { return m_maxFiles; }

private:
    struct FileSystem
    {
        dev_t device;
        std::string directory;
        transfer::UniqueFd fd; // opened before the first copy onto it: write-back errors show
        bool written = false;
    };
    struct Pending
    {
        transfer::Place from;
        transfer::StagedCopy staged;
        transfer::MoveStart start; // for moves
        bool move;
        std::size_t fileSystem;
        int error = 0;
    };

    int FileSystemOf(const std::string& directory, std::size_t& index);
    std::string Stage(Pending pending, std::int64_t size);
    void SyncWritten(std::vector<int>& errors);

    std::size_t m_maxFiles;
    std::vector<FileSystem> m_fileSystems;
    std::map<std::string, std::size_t> m_directories; // bin folder -> its file system
    std::vector<Pending> m_pending;
    std::int64_t m_bytes = 0;
    std::chrono::steady_clock::time_point m_firstAt;
};

// Raises the soft limit of open files to the hard one; returns the soft limit now in force.
std::size_t RaiseOpenFileLimit();

} // namespace karvel
