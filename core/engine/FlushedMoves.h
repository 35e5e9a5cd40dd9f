#pragma once

// Moves of files that flush their copies across file systems together. A file's copy is made
// at once; its source is removed only after one flush of the target's file system has put the
// copies of a whole batch on the disk. A flush per file waits for the disk once per file:
// small files then took ten times as long as an unflushed move.

#include "core/engine/transfer/FileMove.h"
#include "core/engine/transfer/UniqueFd.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

namespace karvel {

class FlushedMoves final
{
public:
    struct Failure
    {
        std::string source;
        std::string error; // the errno in decimal
        std::int64_t size; // bytes of the file that did not move after all
    };

    // Moves source to target: "" when it moved, or when its copy arrived (or a twin stood
    // there already) and the source waits for the next Flush; the errno in decimal otherwise,
    // with both entries as they were.
    std::string Move(const std::string& source, const std::string& target);

    // Many files or bytes wait, or the first of them has waited long enough.
    bool Due() const;
    bool Empty() const { return m_pending.empty(); }

    // Flushes the waiting copies and removes their sources; returns, in order, the files that
    // stay in their source after all (their copies removed).
    std::vector<Failure> Flush();

private:
    struct FileSystem
    {
        dev_t device;
        std::unique_ptr<transfer::UniqueFd> directory; // opened before the first copy onto it
        bool written = false;
    };
    struct Pending
    {
        transfer::Place from;
        transfer::Place to;
        transfer::MoveStart start;
        std::size_t fileSystem;
    };

    int FileSystemOf(const std::string& directory, std::size_t& index);

    std::vector<FileSystem> m_fileSystems;            // kept for the run: flush errors count from the open
    std::map<std::string, std::size_t> m_directories; // bin folder -> its file system
    std::vector<Pending> m_pending;
    std::int64_t m_bytes = 0;
    std::chrono::steady_clock::time_point m_firstAt;
};

} // namespace karvel
