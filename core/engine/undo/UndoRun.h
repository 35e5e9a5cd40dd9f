#pragma once

// Taking a run back from its journal, item by item, as a run is shown: the same RunView (log
// lines, progress, statistics through RunState, Stop) so that the window can drive it on its
// worker thread exactly like a run. Undo never replaces and never destroys: what cannot go
// back safely stays where it is, with a log line saying why, and counts as failed.

#include "core/engine/RunState.h"
#include "core/engine/RunView.h"
#include "core/engine/SieveJob.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace karvel {

// One kept run, as the history lists it.
struct RunSummary
{
    std::string id;
    std::int64_t time = 0; // seconds since the epoch
    std::vector<std::string> sources;
    std::string destination;
    bool move = false;
    karvel::DirectoryMode mode = karvel::DirectoryMode::Smart;
    std::int32_t itemsDone = 0;
    bool undone = false;  // an undo of it ran to its end
    bool running = false; // its run (or an undo of it) still goes on
    bool damaged = false; // lines of its journal fail their check amid sound ones
    bool watch = false;   // a watch: it took items as they arrived
};

// The kept runs, newest first.
std::vector<RunSummary> ListRunHistory();
// One kept run; the newest when id is "".
std::optional<RunSummary> FindRun(const std::string& id);

struct UndoRequest
{
    std::string runId;      // "" for the newest run
    bool dryRun = false;    // only list what would go back
    std::int64_t since = 0; // only what the run took from this time on (seconds since the epoch); 0: all
};

struct UndoOutcome
{
    bool found = false; // the run's journal was there and could be read
    bool stopped = false;
    bool anyFailed = false;        // an item was left where it is (the log says why)
    std::int32_t itemsPutBack = 0; // moved back, copies removed, replaced files restored
    std::int32_t itemsLeft = 0;    // left where they are
    std::int32_t binsRemoved = 0;  // bins the run made, removed now empty
};

// Takes the run back and writes a log like a run's. Run it again after a kill or a power cut
// to finish; a run already taken back changes nothing the second time.
UndoOutcome RunUndo(RunView& view, RunState& state, const UndoRequest& request);

// A run's time as the history shows it: local "YYYY-MM-DD hh:mm:ss".
std::string FormatRunTime(std::int64_t time);
// That text read back (seconds since the epoch); nothing for any other text.
std::optional<std::int64_t> ParseLocalRunTime(const std::string& text);

// The question asked before an undo: which run, what goes back.
std::string UndoQuestionText(const RunSummary& run);

} // namespace karvel
