#pragma once

// What an item does where its name is to go in the bin: one rule for loose files, moves, whole
// folders and the entries of a folder merged into one that stands there, whatever the user
// chose to happen when the name is taken.

#include "core/engine/SieveJob.h"
#include "core/engine/transfer/EntryCopy.h"

#include <functional>
#include <string>
#include <sys/stat.h>

namespace karvel::transfer {

enum class NameStep
{
    Put,          // nothing of that name there: placed
    ReplaceOwn,   // a file this run copied there: replaced without keeping (its source holds it)
    KeepAside,    // another item: kept in the Trash, then replaced
    FoundInPlace, // the same file stands there
    KeepBoth,     // the item takes the next free name
    Leave,        // the item stays in its source: the bin holds another of its name
    Refuse,       // it may not go there (error says why)
    Merge,        // a folder meeting a folder goes into it
    Settle,       // an earlier item of this run claimed the name and waits in a batch: flush, then ask again
};

// What an earlier item of this run put (or is about to put) at the name.
enum class Claim
{
    None,
    CopiedFile, // its source still holds it
    Other,      // a moved item, or a folder
    Folder,     // a folder (copied or moved)
};

struct NameQuestion
{
    NameClash clash = NameClash::AsBefore;
    bool move = false;
    bool folder = false;                // the item is a folder
    const struct stat* there = nullptr; // what stands at the name (links not followed), or nothing
    Claim claim = Claim::None;
    bool claimPending = false;   // the claiming item still waits in a batch
    bool ownEarlierCopy = false; // what stands there is the copy this watch made of the item before it changed
};

struct NameDecision
{
    NameStep step = NameStep::Put;
    int error = 0; // why, for Refuse
};

// from: the item; to: its place in the bin. Found in place comes before any refusal: a
// read-only copy an earlier run made is no failure on the next.
NameDecision DecideName(const Place& from, const Place& to, const NameQuestion& question);

// The name keep both tries the n-th time (n from 2): "report (2).pdf", ".bashrc (2)",
// "backup (2).tar.gz", a folder "Photos (2)"; the stem shortened on a character boundary so
// that the name stays within 255 bytes.
std::string KeepBothName(const std::string& name, int n, bool folder);

// The first of those names free at to: nothing stands there (links not followed) and taken()
// says no earlier item of the run holds it. "" with error when there is none.
std::string FreeName(const Place& to, bool folder, const std::function<bool(const std::string&)>& taken, int& error);

} // namespace karvel::transfer
