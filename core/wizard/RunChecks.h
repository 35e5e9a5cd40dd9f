#pragma once

// The checks made before a run, written once for every front end: each returns the message
// that refuses the input, or nothing when the input passes.

#include "core/engine/SieveJob.h"
#include "core/wizard/Messages.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace karvel {

using CheckResult = std::optional<MessageId>;

// Leaving the sources page, in this order: a source, a destination, a writable destination.
// The writability probe writes and removes a file of its own; pumpEvents runs once between.
// A full path that does not exist gives AskMakeDestination; one that exists but cannot be
// written in, WarnDestinationNotWritable with errno telling why.
CheckResult CheckSourcesGiven(const std::vector<std::string>& sources);
CheckResult CheckDestinationGiven(const std::string& destination);
CheckResult CheckDestinationWritable(const std::string& destination, const std::function<void()>& pumpEvents = {});
CheckResult CheckSourcesPage(const std::vector<std::string>& sources, const std::string& destination,
                             const std::function<void()>& pumpEvents = {});

// Makes the destination with its missing parents, as mkdir -p does; false with errno.
bool MakeDestination(const std::string& destination);

// A source list entry must be a directory (a link to one counts).
CheckResult CheckSourceIsDirectory(const std::string& source);

// Starting a run, in this order. The mask and the catch-all name are taken as already cleaned.
CheckResult CheckDateMask(DirectoryMode mode, const std::string& mask);
CheckResult CheckNoRootSource(const std::vector<std::string>& sources);
CheckResult CheckCatchAllName(DirectoryMode mode, const std::string& catchAllName);
// chosen: date-taken mode with the undated bin's box ticked.
CheckResult CheckUndatedBinName(bool chosen, const std::string& undatedBinName);
CheckResult CheckItemsSelected(bool files, bool folders, bool filesInSubDirectories = false);
CheckResult CheckStart(const SieveJob& job);

// Why a run started now would keep no journal (and so could not be undone): "" when it would
// keep one. Makes the journal folder, as the run would, and tries a file in it that has no name.
std::string JournalProblem();

} // namespace karvel
