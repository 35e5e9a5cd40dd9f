#pragma once

// One whole run, from a job to the items in their bins: the start lines of the log, the
// count, the letter bins, the loop over every source, cleanup and the summary. The caller
// shows the finished or aborted end from the outcome.

#include "core/engine/BinCache.h"
#include "core/engine/BinRules.h"
#include "core/engine/FlushedMoves.h"
#include "core/engine/RunState.h"
#include "core/engine/RunView.h"
#include "core/engine/SieveJob.h"
#include "core/engine/transfer/DataCopy.h"
#include "core/system/FileServices.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace karvel {

struct RunOutcome
{
    bool stopped = false;
    bool anyFailed = false; // an item, or a source, did not go through
    std::int32_t filesProcessed = 0;
    std::int32_t directoriesProcessed = 0;
};

// The entries of every source, as the run will visit them.
std::int32_t CountSourceItems(const std::vector<std::string>& sources);

// One run per object: the cache and the counters are the run's own.
class SieveRun final
{
public:
    SieveRun(RunView& view, RunState& state);

    RunOutcome Run(const SieveJob& job);
    const BinCache& Bins() const { return m_cache; }

private:
    void WriteStartLines();
    void SieveSource(const std::string& source);
    void TakeItem(const std::string& source, const DirEntry& entry);
    // False when a stop abandoned the item half way.
    bool TakeIn(const std::string& source, const DirEntry& entry);
    void AddBytes(std::int64_t size);
    void FinishMoves();
    enum class TransferResult
    {
        Taken,
        Failed,
        Abandoned // stopped half way: nothing of it in its bin, all of it in its source
    };
    TransferResult Transfer(const std::string& source, const std::string& name, bool isDirectory,
                            const std::string& bin, const transfer::CopyWatchScope& watch);
    TransferResult Abandon(const std::string& name);
    void WriteEndLines();
    void Fail(const std::string& message);

    RunView& m_view;
    RunState& m_state;
    SieveJob m_job;
    BinCache m_cache;
    std::optional<BinNamer> m_namer;
    FlushedMoves m_moves;
    RunOutcome m_outcome;
    std::int32_t m_itemCount = 0;
};

} // namespace karvel
